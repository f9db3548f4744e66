// One upgrade run: counting pass, overall bar, real pass, outcome message.
#include "core/QvfUpgrade.h"

#include "core/FrmPrivate.h"
#include "core/TBootLdr.h"

QvfUpgrade::QvfUpgrade(const AtSettings &settings, AtUpgradeOutput &ui)
    : mSettings(settings), mUi(ui)
{
}

bool QvfUpgrade::Run(const QString &path)
{
    // Counting pass: measures the work and checks the whole file before the
    // module is touched. A malformed file is reported like any failure, so the
    // user learns why nothing happened.
    TBootLdrPreProcess counter;
    mLastResult = FrmReadFile(path, counter);
    if (!QvfIsFailure(mLastResult)) {
        qint64 total = qint64(counter.WriteTotal() + counter.EraseTotal());
        mUi.TotalShow(0, total);
        std::unique_ptr<TBootLdrBase> loader = BootLdrCreate(mSettings, mUi);
        mLastResult = loader ? FrmReadFile(path, *loader) : QVF_UNKNOWN_PLATFORM;
        if (!QvfIsFailure(mLastResult)) {
            mUi.TotalSet(total); // erase weights are estimates: end the bar at its end
            mUi.ShowMessage(loader->SuccessMessage());
            return true;
        }
    }
    // A wait ended by the closing window may surface as another code (the
    // platform check only answers yes or no): the close is the cause.
    if (mUi.IsClosing())
        mLastResult = QVF_USER_CLOSE;
    mUi.ShowMessageText(25, QString::fromLatin1(QvfResultName(mLastResult)));
    return false;
}
