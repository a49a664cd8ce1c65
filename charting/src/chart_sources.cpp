/*
 * Builds a row's title from its place and name, or a fixed title when the name is empty.
 */
#include "charting/chart_sources.h"

namespace tessaro::charting {

std::string rowTitle(const ChartListRow& row) {
    if (row.name.empty()) return kNoMasterRecordTitle;
    return row.place + "  " + row.name;
}

}  // namespace tessaro::charting
