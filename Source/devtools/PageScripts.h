#pragma once

namespace tavesk::devtools::pageScripts
{
// The scripts the runtime adds to the pages it shows, from Source/devtools/scripts, embedded when
// the build is configured. Each is UTF-8 text ended by a NUL.

/** Reports the cursor shape the page wants under the pointer through window.taveskCursor. */
extern const char* const cursor;
/** Reports the document's title through window.taveskTitle as it changes. */
extern const char* const title;
/** A function expression of one argument (cut) that returns the selected text. */
extern const char* const selection;
} // namespace tavesk::devtools::pageScripts
