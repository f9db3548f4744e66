// The user-key download's parameters as the dialog "User Config Key: Download
// Parameters" offers and checks them: its texts, its start values and the
// check that keeps it open until the parameters are usable.
#pragma once

#include "session/TWinManager.h"

#include <QString>

inline constexpr char KORVO_USER_KEY_CAPTION[] = "User Config Key: Download Parameters";
// Start values of the two edits (also what "Cancel" puts back).
inline constexpr char KORVO_USER_KEY_START_TEXT[] = "-1";
inline constexpr char KORVO_USER_KEY_BYTES_TEXT[] = "1024";
// Limits of the key numbers and of the bytes one key takes.
inline constexpr qint32 KORVO_USER_KEY_LAST = 4095;
inline constexpr qint32 KORVO_USER_KEY_BYTES_MAX = 65535;
// The dialog's explanation, one line of the memo per "\n".
inline constexpr char KORVO_USER_KEY_EXPLANATION[] =
    "This procedure allows the content of a file to be written to one or more consecutive \n"
    "user config keys.\n"
    "\n"
    "The first user key is specified by 'User Key Start Number'.\n"
    "\n"
    "Each key will not store more than 'Max bytes per key' bytes from the file. If more data is \n"
    "available in the file then the keyid is incremented and the new key is used to store the \n"
    "additional data.\n"
    "This continues until the entire file is written.\n"
    "\n"
    "If the 'Create Empty Key Marker' checkbox is ticked, then after all the data from the file "
    "has \n"
    "been written, the next keyid is written with an empty string.\n"
    "This allows a script to use concatenation to recreate the original data object.";

// The decimal value at the start of a text (blanks and a sign allowed before
// the digits, as C's atoi reads it), 0 when there is none. Values beyond the
// 32-bit range stop at its ends instead of wrapping into a valid number.
qint32 KorvoLeadingDecimal(const QString &text);

// The first problem of the parameters, in the dialog's order, or "":
// "Filename not specified", "Filename does not exist", "Invalid User Key
// Number", "Invalid max bytes per key", then keys the file would need beyond
// the last one.
QString KorvoUserKeyProblem(const TWinManager::UserKeyParameters &parameters);

// The dialog's "Download": reads the texts into *out (when not null) and
// answers the problem to show in the status label, or "" when all pass.
QString KorvoCheckUserKeyParameters(const QString &start, const QString &bytes, bool marker,
                                    const QString &file, TWinManager::UserKeyParameters *out);
