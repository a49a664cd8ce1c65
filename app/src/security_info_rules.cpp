#include "app/security_info_rules.h"

namespace tessaro::app {

std::string indexText(const std::string& name1, int id2, const std::string& name2, int id3,
                      const std::string& name3) {
    std::string s = name1;
    if (id2 > 0) s += " / " + name2;
    if (id3 > 0) s += " / " + name3;
    return s;
}

std::string comparisonListText(int wkngm, const std::optional<std::string>& shortName) {
    if (wkngm == 0) return kAutomaticText;
    return shortName ? *shortName : std::string(kListNotFoundText);
}

NoteAction noteAction(bool modified, bool noteFound, std::string_view memo) {
    if (!modified) return NoteAction::None;
    int chars = 0;
    for (unsigned char c : memo)
        if ((c & 0xC0) != 0x80) ++chars;
    // A note cut down to a character or two is taken as deleted; a new one of any length is kept.
    if (noteFound) return chars <= 2 ? NoteAction::Delete : NoteAction::Replace;
    return NoteAction::Append;
}

std::string splitLine(int before, int after, DayNumber day) {
    return "Aktiensplit  " + std::to_string(before) + " : " + std::to_string(after) + "   zum " +
           formatDay(day, "dd.mm.yy");
}

}  // namespace tessaro::app
