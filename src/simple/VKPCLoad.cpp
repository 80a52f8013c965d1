// Importing the analyzer's capture buffer into a capture data file, and converting LAN-board
// captures into pcap or pcapng. An import fetches everything before it opens its file, so a
// refusal leaves a file of that name untouched; a failed write or conversion removes its
// partial output. The import used by VKImportPcap goes through a temporary file of its own
// (mkstemp in the temporary directory), which is removed on every path.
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

/* A block that is one whole section: a block whose header announces another length would
 * make a file that no reader walks as intended. */
bool WholeSection(const BYTE* p, DWORD cb)
{
    return cb >= VKCAPTURE::kSectionHeaderSize && ReadPackedDWord(p + 4) == cb - VKCAPTURE::kSectionHeaderSize;
}

/* The capture of an analyzer that is not running, each block a whole section. */
struct Fetched {
    BYTE head[kDescriptionArea];  // the description block
    DWORD cbHead = sizeof head;
    const BYTE* body = nullptr;  // the data block, in the wrapper's block buffer
    DWORD cbBody = 0;
};

bool FetchImport(Fetched* c)
{
    CVKRemote* p = global_this_pointer;
    BOOL fRunning = TRUE;
    if (p == nullptr || p->GetMeasuringState(&fRunning) != VK_RESULT_NOERROR || fRunning ||
        p->GetMonDataHead(c->head, &c->cbHead) != VK_RESULT_NOERROR ||
        p->GetMonDataBody2(&c->cbBody) != VK_RESULT_NOERROR)
        return false;
    c->body = p->m_buffer;
    return WholeSection(c->head, c->cbHead) && WholeSection(c->body, c->cbBody);
}

/* Writes the identifier and a fetched capture, as the analyzer sent it, to f and closes f; true
 * when all of it reached the file. */
bool WriteFetched(FILE* f, const Fetched& c)
{
    const bool ok =
        std::fwrite(VKCAPTURE::kIdentifier, 1, VKCAPTURE::kIdentifierSize, f) == VKCAPTURE::kIdentifierSize &&
        std::fwrite(c.head, 1, c.cbHead, f) == c.cbHead && std::fwrite(c.body, 1, c.cbBody, f) == c.cbBody;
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
    // Everything is fetched before the file is opened: a refusal (the analyzer runs, a fetch
    // fails) leaves a file of that name as it was.
    Fetched capture;
    if (!FetchImport(&capture))
        return VK_FAIL;
    FILE* f = std::fopen(sFilename, "wb");
    if (f == nullptr)
        return VK_FAIL;
    struct stat st;
    const bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    if (WriteFetched(f, capture))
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
    Fetched capture;
    if (!FetchImport(&capture))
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
    const int result = WriteFetched(f, capture) ? VKConvertPcap(tmp, sFilename) : VK_FAIL;
    unlink(tmp);
    return result;
}
