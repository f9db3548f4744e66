// Runs one upgrade file against the module: a counting pass that measures the
// work for the overall progress bar, then the real pass through the target's
// boot-loader object. Reports the outcome as a user message.
#pragma once

#include "core/AtSettings.h"
#include "core/AtUpgradeOutput.h"
#include "core/QvfResults.h"

#include <QString>

class QvfUpgrade {
public:
    QvfUpgrade(const AtSettings &settings, AtUpgradeOutput &ui);

    // Answers true on success. A malformed file fails in the counting pass,
    // before the module is touched. Failures show message 25 with the code's
    // name, success the platform's success message.
    bool Run(const QString &path);

    // Code of the last Run (RC_SUCCESS after a success).
    QvfResult LastResult() const { return mLastResult; }

private:
    AtSettings mSettings;
    AtUpgradeOutput &mUi;
    QvfResult mLastResult = RC_SUCCESS;
};
