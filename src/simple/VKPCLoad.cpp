// Importing the analyzer's capture buffer into a capture data file, and converting LAN-board
// captures into pcap or pcapng. A failed import or conversion leaves no output file behind;
// the import used by VKImportPcap goes through a temporary file of its own (mkstemp in the
// temporary directory), which is removed on every path.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "VKPC.h"
#include "capture/CaptureDataFile.h"
#include "capture/CvkpcapcvtDlg.h"
#include "simple/CVKRemote.h"

namespace {

/* The description area holds the section with its header. */
constexpr DWORD kDescriptionArea = 4096;

/* The identifier, the description section and the data section, as the analyzer sent them,
 * written to f. Both blocks must be whole sections: a block whose header announces another
 * length would make a file that no reader walks as intended. */
bool WriteImport(FILE* f, const BYTE* head, DWORD cbHead, const BYTE* body, DWORD cbBody)
{
    const auto whole = [](const BYTE* p, DWORD cb) {
        return cb >= VKCAPTURE::kSectionHeaderSize && ReadPackedDWord(p + 4) == cb - VKCAPTURE::kSectionHeaderSize;
    };
    if (!whole(head, cbHead) || !whole(body, cbBody))
        return false;
    return std::fwrite(VKCAPTURE::kIdentifier, 1, VKCAPTURE::kIdentifierSize, f) == VKCAPTURE::kIdentifierSize &&
           std::fwrite(head, 1, cbHead, f) == cbHead && std::fwrite(body, 1, cbBody, f) == cbBody;
}

/* Fetches the capture from an analyzer that is not running and writes it to f; f is closed. */
bool ImportTo(FILE* f)
{
    CVKRemote* p = global_this_pointer;
    BOOL fRunning = TRUE;
    BYTE head[kDescriptionArea];
    DWORD cbHead = sizeof head, cbBody = 0;
    const bool ok = p != nullptr && p->GetMeasuringState(&fRunning) == VK_RESULT_NOERROR && !fRunning &&
                    p->GetMonDataHead(head, &cbHead) == VK_RESULT_NOERROR &&
                    p->GetMonDataBody2(&cbBody) == VK_RESULT_NOERROR &&
                    WriteImport(f, head, cbHead, p->m_buffer, cbBody);
    return std::fclose(f) == 0 && ok;
}

bool WantsPcapng(const char* name)
{
    std::string upper(name);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find(".PCAPNG") != std::string::npos;
}

}  // namespace

int VKImportDT(char* sFilename)
{
    if (sFilename == nullptr)
        return VK_FAIL;
    FILE* f = std::fopen(sFilename, "wb");
    if (f == nullptr)
        return VK_FAIL;
    struct stat st;
    const bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    if (ImportTo(f))
        return VK_SUCCESS;
    if (regular)
        std::remove(sFilename);  // no partial capture file is left to look complete
    return VK_FAIL;
}

int VKConvertPcap(char* dt_filename, char* pcap_filename)
{
    if (dt_filename == nullptr || pcap_filename == nullptr)
        return VK_FAIL;
    std::unique_ptr<CvkpcapcvtDlg> cvt(new (std::nothrow) CvkpcapcvtDlg);
    return cvt && cvt->Convert(dt_filename, pcap_filename, WantsPcapng(pcap_filename) ? TRUE : FALSE) == 0 ? VK_SUCCESS
                                                                                                           : VK_FAIL;
}

extern "C" int VKImportPcap(char* sFilename)
{
    if (sFilename == nullptr || !IsLanBoard())
        return VK_FAIL;
    char tmp[] = "/tmp/vk_import_XXXXXX";
    const int fd = mkstemp(tmp);
    if (fd < 0)
        return VK_FAIL;
    FILE* f = fdopen(fd, "wb");
    if (f == nullptr) {
        close(fd);
        unlink(tmp);
        return VK_FAIL;
    }
    const int result = ImportTo(f) ? VKConvertPcap(tmp, sFilename) : VK_FAIL;
    unlink(tmp);
    return result;
}
