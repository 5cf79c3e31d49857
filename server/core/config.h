// The module's settings: kestoval.ini, the rule lists, the block-page templates
// and the built-in pattern tables. Loaded once per server process, read-only after.
#pragma once

#include <cstdint>
#include <string>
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

    // Block-page templates, at most 8191 bytes each.
    std::string strPostIpShow;  // postipshow.txt
    std::string strPostShow;    // postshow.txt
    std::string strGetShow;     // getshow.txt

    // Built-in tables, stored as written (case kept).
    RuleList arrBlockMuma;
    RuleList arrBlockGuama;
    RuleList arrBlockGuamaEx;
    RuleList arrIIsLogScriptName;
};

// Loads every file below conf_dir (which ends with '/') in the fixed order.
// Missing or unreadable files leave their list empty or their key at its
// default; never throws for bad input.
Config qivReadConfig(const std::string& conf_dir);

}  // namespace kestoval
