// The module's settings: kestoval.ini, the rule lists, the block-page templates
// and the built-in pattern tables. Loaded once per server process, read-only after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestoval {

// One rule list as loaded: entries without blanks, ASCII lower-cased, in file order.
using RuleList = std::vector<std::string>;

struct Config {
    // kestoval.ini, with the values a missing key gives.
    int32_t nDisGZip = 0;
    int32_t nChkGetKeyWord = 0;
    int32_t nBlockGetKeyWord = 0;
    int32_t nRepGetKeyWord = 0;
    int32_t nChkPostKeyWord = 0;
    int32_t nBlockPostKeyWord = 0;
    int32_t nPostIp = 0;
    int32_t nBlockMuma = 1;
    int32_t nBlockGuama = 1;
    int32_t nchkReqMet = 1;
    int32_t nBlockFilePath = 0;
    int32_t nBlockSql = 1;
    uint32_t nUrlLen = 0;
    int32_t nPostSize = 0;
    std::string strUserName;  // at most 63 bytes
    std::string strPassWord;  // at most 127 bytes

    // Rule lists (file name in the comment).
    RuleList arrScriptName;     // scriptname.txt
    RuleList arrPostDna;        // postdna.txt
    RuleList arrPostKeyb;       // postkeyb.txt
    RuleList arrPostKeyc;       // postkeyc.txt
    RuleList arrPostKeybEx;     // postkeybex.txt
    RuleList arrPostKeycEx;     // postkeycex.txt
    RuleList arrPostIp;         // postip.txt
    RuleList arrGetDna;         // getdna.txt
    RuleList arrGetKeyb;        // getkeyb.txt
    RuleList arrGetKeyc;        // getkeyc.txt
    RuleList arrGetKeyd;        // getkeyd.txt
    RuleList arrSQL;            // blocksql.txt
    RuleList arrBlockFilePath;  // keyfilepath.txt

    // The keyword lists as their files write them (blanks removed, letter case
    // kept), row for row beside the stored lists: lowering a GBK character
    // whose second byte is a capital letter makes another character, so the
    // UTF-8 forms are made from these.
    struct WrittenKeywords {
        RuleList postKeyb, postKeyc, postKeybEx, postKeycEx, getKeyb, getKeyc, getKeyd;
    } written;

    // Block-page templates, at most 8191 bytes each.
    std::string strPostIpShow;  // postipshow.txt
    std::string strPostShow;    // postshow.txt
    std::string strGetShow;     // getshow.txt

    // Built-in tables, stored as written (case kept).
    RuleList arrBlockMuma;
    RuleList arrBlockGuama;
    RuleList arrBlockGuamaEx;
    RuleList arrIIsLogScriptName;

    // What the load could not take as the files stand, one sentence each, for
    // the server's error log: a missing configuration directory, a file that
    // is no regular file or cannot be read, a list cut at its capacity.
    // A missing file is no problem: its list stays empty.
    std::vector<std::string> load_problems;
};

// Loads every file below conf_dir (which ends with '/') in the fixed order.
// Missing or unreadable files leave their list empty or their key at its
// default; only regular files are read, and none is waited for (a FIFO is
// skipped). A UTF-8 byte-order mark at the start of any file is dropped.
// Never throws for bad input.
Config qivReadConfig(const std::string& conf_dir) noexcept;

// Capacities in bytes, terminating zero not counted.
inline constexpr size_t kLinePiece = 999;           // longer lines are read in pieces
inline constexpr size_t kIniLineMax = 512;          // longer key lines are ignored
inline constexpr size_t kIniValueCapacity = 255;
inline constexpr size_t kUserNameCapacity = 63;
inline constexpr size_t kPassWordCapacity = 127;
inline constexpr size_t kTemplateCapacity = 8191;

// Which table a rule-list file fills.
enum ListFileType : int {
    kListScriptName = 1030,
    kListPostDna = 1010,
    kListPostKeyb = 1011,
    kListPostKeyc = 1012,
    kListPostKeybEx = 9011,
    kListPostKeycEx = 9012,
    kListPostIp = 1060,
    kListGetDna = 1020,
    kListGetKeyb = 1021,
    kListGetKeyc = 1022,
    kListGetKeyd = 1023,
    kListSql = 5010,
    kListFilePath = 5020,
};

// The table of cfg that a list file type fills; nullptr for an unknown type.
RuleList* ListOfType(Config& cfg, int nFileType);
// Where a keyword list file type keeps its entries as written; nullptr for
// the other types.
RuleList* WrittenListOfType(Config& cfg, int nFileType);
// A keyword list as written; a stored list that has no written rows (one made
// by hand) stands for itself.
const RuleList& AsWritten(const RuleList& stored, const RuleList& written);

// Loads the rule list at path into the table of nFileType, at most
// nMaxLineNum + 1 entries of 2 to nMaxCharNum bytes. 1 when the file was read,
// 0 when it cannot be opened or the type names no table (nothing stored).
// Why a file was skipped or cut goes to cfg.load_problems.
int qivReadConfigFile(Config& cfg, const std::string& path, int nFileType, int nMaxLineNum,
                      int nMaxCharNum) noexcept;

// Looks key up in the key file at path; val receives its value cut to
// capacity bytes, or the empty text when the key is absent. 1 when the file
// was read, 0 when it cannot be opened.
int qivReadIniStr(const std::string& path, std::string_view key, std::string& val,
                  size_t capacity = kIniValueCapacity) noexcept;

// Reads the first 8191 bytes of a template (after its byte-order mark) into out. 1 when read, 0 when the
// file cannot be opened (out unchanged); why, when problems is given and the
// file exists.
int qivReadTxtFile(const std::string& path, std::string& out,
                   std::vector<std::string>* problems = nullptr) noexcept;

}  // namespace kestoval
