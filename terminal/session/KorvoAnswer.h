// The module's answer lines: where a line ends in the received bytes and
// what it means. One rule for every dialogue of the session and for
// korvo-cli. A line may end with CR (the module's own form), CR LF or LF
// only; the line ends before its text are the tail of the line before.
#pragma once

#include <QByteArray>

enum EKorvoANSWER {
    KORVO_ANSWER_OK,         // "00": success of the last command
    KORVO_ANSWER_OK_TEXT,    // "OK": success, shown
    KORVO_ANSWER_INFO,       // "10\t...": an information line (AT I), before the success line
    KORVO_ANSWER_ERROR,      // "01\t...": failure with its code and name
    KORVO_ANSWER_ERROR_TEXT, // "ERROR ...": failure
    KORVO_ANSWER_DEVASSERT,  // "DEVASSERT...": the module's assertion
    KORVO_ANSWER_OUTPUT,     // anything else: ordinary output
};

// The length of the first complete line of bytes (its leading line ends,
// its text and the CR or LF that ends it), or 0 when no line is complete
// yet.
qsizetype KorvoAnswerLineLength(const QByteArray &bytes);

// The text of a line: without its leading and trailing line ends.
QByteArray KorvoAnswerText(const QByteArray &line);

// What a line means, first match wins: "00", "OK", "10\t", "01\t", "ERROR ",
// "DEVASSERT" at the start of its text, anything else.
EKorvoANSWER KorvoClassifyAnswer(const QByteArray &line);

// True for the answers that end the command they answer (success, failure,
// assertion).
bool KorvoAnswerIsFinal(EKorvoANSWER kind);
