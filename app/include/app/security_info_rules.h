// The security information window's rules that need no widget: the texts it shows and what closing
// does with the note.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/day_number.h"

namespace tessaro::app {

inline constexpr const char* kNoNoteText = "Keine Anmerkungen";
inline constexpr const char* kAutomaticText = "Automatisch";
inline constexpr const char* kListNotFoundText = "Liste nicht gefunden";

// disIndex: the first index name, then " / " + the second and " / " + the third when their IDs are
// above 0 (a name the lookup does not know shows empty).
[[nodiscard]] std::string indexText(const std::string& name1, int id2, const std::string& name2, int id3,
                                    const std::string& name3);

// selList: "Automatisch" for 0, the list's ShortName when its layout record exists, else
// "Liste nicht gefunden".
[[nodiscard]] std::string comparisonListText(int wkngm, const std::optional<std::string>& shortName);

// What closing the window does with the note (only when the memo was modified).
enum class NoteAction { None, Delete, Replace, Append };
[[nodiscard]] NoteAction noteAction(bool modified, bool noteFound, std::string_view memo);

// The split line appended to the notes: "Aktiensplit  " + old + " : " + new + "   zum " + dd.mm.yy.
[[nodiscard]] std::string splitLine(int before, int after, DayNumber day);

}  // namespace tessaro::app
