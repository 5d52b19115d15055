#pragma once

#include "support/AttributedString.h"

// Rich text from elsewhere (HTML, RTF, text copied from rich text) leaves an
// object-replacement character for each picture it did not bring. Shown as
// nothing, such a placeholder would still go into every copy and export, so
// text keeps only those with a picture behind them: an attachment, or the
// program's own image named for it.
AttributedString withoutOrphanAttachments(const AttributedString &text);
