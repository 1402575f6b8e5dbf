// SPDX-License-Identifier: MIT
#ifndef OUTCOME_H
#define OUTCOME_H

// How a run of packconvert ended. The driver has already told the user why;
// the program maps each outcome to its documented exit code.
enum class Outcome {
    Converted,          // the whole pack was written
    HelpShown,          // "-h" alone: usage text only
    PictureUnusable,    // smile picture missing, unreadable or too narrow
    DocumentUnwritable, // icondef.xml could not be opened
    WriteFailed,        // an icon or the document could not be written completely
    ListUnreadable,     // smile list could not be opened or read to its end
    EmptyPackName,      // no name typed at the prompt
    OutOfMemory,        // an allocation failed; the pack is incomplete
};

#endif // OUTCOME_H
