// A rule-list file read as every kind of list, a template, and the keyword
// index built from the lists.
#include <algorithm>

#include "core/config.h"
#include "core/hourly_log.h"
#include "core/keywords.h"
#include "fuzz_input.h"

using namespace kestoval;

namespace {

// One list kind as the loop hands it to qivReadConfigFile: the type picks the list in Config
// through ListOfType, and the two numbers are its line and character capacities.
struct ListKind {
    int type;
    int max_line;
    int max_char;
};

// The kinds and capacities of the configuration load.
constexpr ListKind kKinds[] = {
    {kListScriptName, 100, 32}, {kListPostDna, 1000, 128}, {kListPostKeyb, 1000, 32}, {kListPostKeyc, 1000, 32},
    {kListPostKeybEx, 1000, 32}, {kListPostKeycEx, 1000, 32}, {kListPostIp, 1000, 32}, {kListGetDna, 1000, 128},
    {kListGetKeyb, 1000, 32},   {kListGetKeyc, 1000, 32},     {kListGetKeyd, 1000, 32}, {kListSql, 100, 1000},
    {kListFilePath, 100, 1000},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::ScratchDir() + "list.txt";
    fuzz::WriteFile(path, {reinterpret_cast<const char*>(data), size});
    Config cfg;
    for (const ListKind& k : kKinds) {
        // Every kind reads the same file into the same Config, and the read must report 1 whatever
        // the bytes hold.
        FUZZ_CHECK(qivReadConfigFile(cfg, path, k.type, k.max_line, k.max_char) == 1);
        const RuleList& list = *ListOfType(cfg, k.type);
        // The check allows one entry past max_line.
        FUZZ_CHECK(list.size() <= static_cast<size_t>(k.max_line) + 1);
        for (const std::string& e : list) {
            // Kept entries must be two to max_char characters long, must not start with ';', and
            // must hold no blanks, line ends, NULs or upper-case ASCII letters.
            FUZZ_CHECK(e.size() >= 2 && e.size() <= static_cast<size_t>(k.max_char) && e[0] != ';');
            FUZZ_CHECK(std::none_of(e.begin(), e.end(), [](char c) {
                return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0' || (c >= 'A' && c <= 'Z');
            }));
        }
    }
    FUZZ_CHECK(qivReadTxtFile(path, cfg.strPostShow) == 1);
    FUZZ_CHECK(cfg.strPostShow.size() <= kTemplateCapacity);
    // The index result is dropped; only crashes or sanitizer faults count here.
    BuildKeywordIndex(cfg);
    LogHeadSummary(cfg);
    return 0;
}
