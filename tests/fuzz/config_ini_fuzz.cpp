// kestoval.ini as the operator may have written it: the key reader, the
// value rules and the configuration summary of the log head.
#include "core/config.h"
#include "core/hourly_log.h"
#include "fuzz_input.h"

using namespace kestoval;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = fuzz::ScratchDir();
    fuzz::WriteFile(dir + "kestoval.ini", {reinterpret_cast<const char*>(data), size});
    Config cfg = qivReadConfig(dir);
    FUZZ_CHECK(cfg.strUserName.size() <= kUserNameCapacity);
    FUZZ_CHECK(cfg.strPassWord.size() <= kPassWordCapacity);
    for (int32_t flag : {cfg.nDisGZip, cfg.nChkGetKeyWord, cfg.nBlockGetKeyWord, cfg.nRepGetKeyWord,
                         cfg.nChkPostKeyWord, cfg.nBlockPostKeyWord, cfg.nPostIp, cfg.nBlockMuma, cfg.nBlockGuama,
                         cfg.nchkReqMet, cfg.nBlockFilePath, cfg.nBlockSql}) {
        FUZZ_CHECK(flag >= 0 && flag <= 2);
    }
    std::string value;
    FUZZ_CHECK(qivReadIniStr(dir + "kestoval.ini", "password", value, 16) == 1);
    FUZZ_CHECK(value.size() <= 16);
    LogHeadSummary(cfg);
    return 0;
}
