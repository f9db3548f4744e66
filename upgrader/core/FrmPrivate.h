// The upgrade-file reader: walks ".qvf" records and turns each into one
// operation on a record sink (a boot-loader object, or the counting sink).
// Records may arrive in any split; 'W' data is streamed in pieces.
#pragma once

#include "core/QvfFormat.h"
#include "core/QvfResults.h"
#include "core/TBootLdr.h"

#include <QString>

#include <cstddef>

// Parser answers besides failures.
inline constexpr QvfResult FRM_DONE = 0;      // consumed what it could, nothing pending
inline constexpr QvfResult FRM_NEED_MORE = 1; // more bytes needed

struct SFrmReader {
    enum EState { NOTHING_READ = 0, FIRST_HEADER = 1, BETWEEN = 2, HEADER_READ = 3 };
    EState mState = NOTHING_READ;
    int mWriteSubState = 0;     // 'W': 0 header pending, 1 data streaming
    quint32 mWriteOffset = 0;   // 'W': offset of the next data byte
    quint32 mWriteRemain = 0;   // 'W': data bytes still to come
    bool mfWriteFailed = false; // 'W': a WriteData failed
    char mType = 0;             // current record
    quint32 mLength = 0;
    quint8 mFlashId = 0; // last named by 'G' or 'S'
    quint8 mBank = 0;
    TBootLdrBase *mpSink = nullptr; // owned by the caller
};

// Connects the sink (for a boot-loader object this enters the loader) and
// makes a reader over it. nullptr with the cause in result when the sink does
// not connect.
SFrmReader *FrmCreate(TBootLdrBase &sink, QvfResult &result);
// Parses from the start of bytes: complete records, and for 'W' as much data
// as is present. consumed tells how many bytes were used. Answers FRM_DONE,
// FRM_NEED_MORE or a failure.
QvfResult FrmParse(SFrmReader *reader, const quint8 *bytes, std::size_t count,
                   std::size_t &consumed);
// True between records (or before the first).
bool FrmAtRecordBoundary(const SFrmReader *reader);
// Disconnects the sink and destroys the reader.
void FrmDestroy(SFrmReader *reader);

// Reads a whole file through a reader over sink, QVF_READ_BUFFER bytes at a
// time. RC_ACCESS_DENIED when the file cannot be opened (the sink is then not
// touched).
QvfResult FrmReadFile(const QString &path, TBootLdrBase &sink);
