#pragma once

#include "browse/FileTypeTotals.h"
#include "compare/FileSearch.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

using FindSink = std::function<void(std::string_view)>;

// For scripts: "SIZE\tDISKSIZE\tMODIFIED\tPATH", then one line per listed entry: bytes,
// bytes on disk (empty without that record), the stored time as "YYYY-MM-DD hh:mm:ss"
// (empty when unknown), the path below the root with \\, \t, \n and \r escaped.
void writeFindTsv(const FileSearchResult& result, const FindSink& sink);

// For people: an aligned table in binary units, names made safe for a terminal, then
// "N files, X in all (of Y below WHERE)".
void writeFindHuman(const FileSearchResult& result, const std::string& where, const FindSink& sink);

// The types table: "SIZE\tDISKSIZE\tCOUNT\tTYPE" for scripts (at most top lines when given).
void writeTypesTsv(const FileSearchResult& result, const std::vector<FileTypeTotal>& types,
                   std::size_t top, const FindSink& sink);
void writeTypesHuman(const FileSearchResult& result, const std::vector<FileTypeTotal>& types,
                     std::size_t top, const std::string& where, const FindSink& sink);

} // namespace tarnwick
