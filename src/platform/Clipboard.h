// The clipboard as X11 keeps it: the CLIPBOARD selection. Text put there is
// served by our own connection from a small thread, in UTF-8 (UTF8_STRING,
// TEXT) and Latin-1 (STRING), large texts incrementally, until another
// client takes the selection over. Reading converts the selection on a
// connection of its own, so a text this process serves is read like anyone
// else's.
//
// Without a display (DISPLAY unset or the server unreachable) both fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The selection's text; the empty text when nobody owns the selection or
// the owner offers no UTF-8 text (or does not answer in time); nullopt when
// there is no display.
std::optional<std::u16string> ReadClipboardText();

// Takes the selection and serves `text` from then on; an empty text takes
// the selection with nothing to offer, which clears the clipboard. False
// when there is no display or the selection could not be taken.
bool WriteClipboardText(std::u16string_view text);

}  // namespace platform
