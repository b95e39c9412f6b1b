/*
 * Tests the document conversion service end to end, through the document tool run as a separate
 * process. Converting HTML, RTF, DOCX and ODT must never fetch linked content from the network or
 * the local disk. A killed or frozen LibreOffice must cost only a fresh start, the service must
 * end with the program that started it, and another user must reach neither its socket nor its
 * folder. CountingServer and OpenWatch observe fetches, while helpers from document_tool find
 * service processes and wait on conditions. Several tests rely on the first conversion starting
 * the service, and on job- entries appearing in the exchange folder while a document is in
 * LibreOffice's hands.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/document_service.h"
#include "platform/system.h"
#include "tests/pdf/document_tool.h"
#include "tests/support/test_support.h"

namespace qivo::platform {
namespace {

namespace fs = std::filesystem;
using test::convertDocument;
using test::ScopedEnv;
using test::TempFolder;

// A web server on 127.0.0.1 that counts the connections it gets and answers none of them.
class CountingServer {
public:
    // Binds with port zero so the kernel picks a free loopback port, which getsockname then reads
    // back. The thread polls with a 50 ms timeout so it notices m_stop. It counts each accepted
    // connection, which the UniqueFd then closes unanswered.
    CountingServer() {
        m_socket.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_socket.get(), 16) != 0 ||
            ::getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no test server");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd entry{m_socket.get(), POLLIN, 0};
                if (::poll(&entry, 1, 50) == 1) {
                    UniqueFd connection(::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
                    if (connection)
                        ++m_requests;
                }
            }
        });
    }
    // Setting m_stop before join lets the polling loop leave within one 50 ms timeout. The
    // listening socket closes only after the thread has ended, because m_socket is destroyed after
    // the destructor body.
    ~CountingServer() {
        m_stop = true;
        m_thread.join();
    }
    int port() const { return m_port; }
    int requests() const { return m_requests; }

private:
    UniqueFd m_socket;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    // Atomic because the server thread increments it while the test thread reads it through
    // requests().
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

// Counts every opening of a file by anyone, through any path or mount.
class OpenWatch {
public:
    // Watches both opening and reading. The descriptor is non-blocking so that events() can drain
    // whatever has queued and return instead of waiting.
    explicit OpenWatch(const fs::path& file) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (!m_fd || ::inotify_add_watch(m_fd.get(), file.c_str(), IN_OPEN | IN_ACCESS) < 0)
            throw std::runtime_error("no inotify watch");
    }
    // Each inotify_event is followed by len bytes of name, so the inner loop steps by header size
    // plus len. Reading stops once nothing is queued, and the count accumulates across calls.
    int events() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd.get(), buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;
                 p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                ++m_events;
        return m_events;
    }

private:
    UniqueFd m_fd;
    int m_events = 0;
};

// Documents that name a stylesheet, images and frames on the server and the canary image by
// its absolute path: HTML (also through <base href>), RTF fields, and linked (not embedded)
// images of DOCX and ODT.
const char* const fixtureScript = R"py(
import sys, zipfile
folder, port, canary = sys.argv[1], sys.argv[2], sys.argv[3]
web = 'http://127.0.0.1:%s' % port
local = 'file://' + canary
def save(name, text):
    open(folder + '/' + name, 'w').write(text)
save('page.html', '<html><head><meta charset="utf-8"><link rel="stylesheet" href="%s/s.css">'
     '<style>@import url("%s/i.css");</style></head><body><p style="background:url(%s/b.png)">'
     'Hello</p><img src="%s/i.png"><img src="%s"><iframe src="%s/f.html"></iframe></body></html>'
     % (web, web, web, web, local, web))
save('based.html', '<html><head><base href="file://%s/"></head><body><p>Hi</p>'
     '<img src="%s"></body></html>' % tuple(canary.rsplit('/', 1)))
save('fields.rtf', '{\\rtf1\\ansi{\\fonttbl\\f0 Times;}\\f0 A {\\field{\\*\\fldinst INCLUDEPICTURE '
     '"%s" \\\\d}{\\fldrslt x}} B {\\field{\\*\\fldinst INCLUDEPICTURE "%s/r.png" \\\\d}'
     '{\\fldrslt y}}\\par}' % (local, web))
rels = ''.join('<Relationship Id="i%d" Type="http://schemas.openxmlformats.org/officeDocument/'
               '2006/relationships/image" Target="%s" TargetMode="External"/>' % (n, t)
               for n, t in enumerate([local, web + '/d.png']))
picture = ('<w:r><w:drawing><wp:inline><wp:extent cx="381000" cy="285750"/><wp:docPr id="%d" '
           'name="p"/><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/'
           'drawingml/2006/picture"><pic:pic><pic:nvPicPr><pic:cNvPr id="%d" name="p"/>'
           '<pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:link="i%d"/></pic:blipFill>'
           '<pic:spPr><a:prstGeom prst="rect"/></pic:spPr></pic:pic></a:graphicData>'
           '</a:graphic></wp:inline></w:drawing></w:r>')
with zipfile.ZipFile(folder + '/linked.docx', 'w') as z:
    z.writestr('[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.'
               'openxmlformats.org/package/2006/content-types"><Default Extension="rels" '
               'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/><Override PartName='
               '"/word/document.xml" ContentType="application/vnd.openxmlformats-'
               'officedocument.wordprocessingml.document.main+xml"/></Types>')
    z.writestr('_rels/.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.'
               'openxmlformats.org/package/2006/relationships"><Relationship Id="r" Type='
               '"http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
               'officeDocument" Target="word/document.xml"/></Relationships>')
    z.writestr('word/_rels/document.xml.rels', '<?xml version="1.0"?><Relationships xmlns='
               '"http://schemas.openxmlformats.org/package/2006/relationships">%s'
               '</Relationships>' % rels)
    z.writestr('word/document.xml', '<?xml version="1.0"?><w:document xmlns:w="http://schemas.'
               'openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.'
               'openxmlformats.org/officeDocument/2006/relationships" xmlns:wp="http://schemas.'
               'openxmlformats.org/drawingml/2006/wordprocessingDrawing" xmlns:a="http://'
               'schemas.openxmlformats.org/drawingml/2006/main" xmlns:pic="http://schemas.'
               'openxmlformats.org/drawingml/2006/picture"><w:body><w:p><w:r><w:t>Linked</w:t>'
               '</w:r>%s%s</w:p></w:body></w:document>'
               % (picture % (1, 1, 0), picture % (2, 2, 1)))
image = ('<draw:frame draw:name="%s" svg:width="1cm" svg:height="1cm" text:anchor-type="as-char">'
         '<draw:image xlink:href="%s" xlink:type="simple" xlink:show="embed" '
         'xlink:actuate="onLoad"/></draw:frame>')
with zipfile.ZipFile(folder + '/linked.odt', 'w') as z:
    z.writestr('mimetype', 'application/vnd.oasis.opendocument.text')
    z.writestr('META-INF/manifest.xml', '<?xml version="1.0"?><manifest:manifest xmlns:manifest='
               '"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
               '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/'
               'vnd.oasis.opendocument.text"/><manifest:file-entry manifest:full-path='
               '"content.xml" manifest:media-type="text/xml"/></manifest:manifest>')
    z.writestr('content.xml', '<?xml version="1.0"?><office:document-content xmlns:office='
               '"urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:'
               'tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:'
               'xmlns:drawing:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:svg="urn:'
               'oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2">'
               '<office:body><office:text><text:p>Linked%s%s</text:p></office:text></office:body>'
               '</office:document-content>' % (image % ('a', local), image % ('b', web + '/o.png')))
)py";

// The canary: a real picture, so that LibreOffice would take it in if it read it.
void writeCanary(const fs::path& path) {
    // ImageMagick's convert draws a 24×16 red picture, a real image that any reader would accept.
    const auto made = runProcess("/usr/bin/convert", {"-size", "24x16", "xc:red", path});
    ASSERT_EQ(made.status, 0) << made.err;
}

// Every fixture converted to ODT: nothing requested from the server, the canary never opened,
// no picture in any result.
void expectOnlyWhatTheDocumentsHold(const TempFolder& folder) {
    // Made first so its port can be written into the fixtures. It lives until this function
    // returns, so a fetch during any conversion below is counted.
    CountingServer server;
    fs::create_directories(folder / "secret");
    writeCanary(folder / "secret" / "canary.png");
    fs::create_directories(folder / "documents");
    // Python writes the fixtures from three arguments: the documents folder, the server port, and
    // the canary's absolute path that the local links and based.html's <base href> point at.
    const auto made = runProcess("/usr/bin/python3",
                                 {"-c", fixtureScript, folder / "documents",
                                  std::to_string(server.port()), folder / "secret" / "canary.png"});
    ASSERT_EQ(made.status, 0) << made.err;
    // The watch starts only after the canary is drawn and the fixtures are written, so only opens
    // during the conversions count.
    OpenWatch canary(folder / "secret" / "canary.png");

    for (const char* name :
         {"page.html", "based.html", "fields.rtf", "linked.docx", "linked.odt"}) {
        // Each result takes the input's full name plus .odt, for example page.html.odt, so no two
        // fixtures share an output.
        const fs::path output = folder / (std::string(name) + ".odt");
        const ProcessResult result = convertDocument("odt", output, folder / "documents" / name);
        ASSERT_EQ(result.status, 0) << name << ": " << result.err;
        const std::string converted = test::readFile(output);
        // An ODT keeps images it has taken in under Pictures/ in its zip, and entry names appear
        // in the raw bytes, so finding the name means an image was embedded.
        EXPECT_EQ(converted.find("Pictures/"), std::string::npos) << name << " took in a picture";
    }
    // Both checks come after all five conversions, so a fetch by any fixture fails the test
    // without naming which one.
    EXPECT_EQ(server.requests(), 0);
    EXPECT_EQ(canary.events(), 0) << "the canary was opened";
}

TEST(DocumentService, LinkedContentIsNeverFetched) {
    TempFolder folder;
    expectOnlyWhatTheDocumentsHold(folder);
}

TEST(DocumentService, LinkedContentIsNeverFetchedByAFreshStartEither) {
    TempFolder folder;
    // A plain file takes this user's QIVO-Documents-<uid> name in the new temporary folder before
    // TMPDIR points there, so the conversions find that name already taken.
    test::blockDocumentService(folder / "tmp");
    ScopedEnv temporary("TMPDIR", folder / "tmp");
    expectOnlyWhatTheDocumentsHold(folder);
}

TEST(DocumentService, AKilledLibreOfficeCostsOnlyAFreshStart) {
    TempFolder folder;
    std::string words;
    // 20000 lines keep LibreOffice busy long enough to be killed mid-document, while short.txt
    // starts the service quickly.
    for (int i = 0; i < 20000; ++i)
        words += "A line of words that takes LibreOffice a moment to lay out, number " +
                 std::to_string(i) + ".\n";
    test::writeFile(folder / "long.txt", words);
    test::writeFile(folder / "short.txt", "Short.\n");

    // The first conversion starts the service and its LibreOffice.
    ASSERT_EQ(convertDocument("odt", folder / "first.odt", folder / "short.txt").status, 0);
    // Read after the first conversion has started the service, and serviceOffices then expects
    // exactly one LibreOffice under it.
    const fs::path exchange = documentExchangeFolder();
    const auto offices = test::serviceOffices(exchange);
    ASSERT_EQ(offices.size(), 1u);

    // LibreOffice dies while the next document is in its hands: that document still converts.
    ProcessResult during;
    std::thread convert(
        [&] { during = convertDocument("docx", folder / "long.docx", folder / "long.txt"); });
    // A job- entry in the exchange folder marks the long document as handed over. Waiting up to 60
    // seconds for it keeps the kill from landing earlier.
    const bool handedOver = test::waitFor(
        [&] {
            for (const auto& entry : fs::directory_iterator(exchange))
                if (entry.path().filename().string().starts_with("job-"))
                    return true;
            return false;
        },
        60);
    ::kill(offices.front(), SIGKILL);
    // Joined before any assert, because a failing ASSERT returns from the test and a
    // still-joinable std::thread would terminate the program.
    convert.join();
    ASSERT_TRUE(handedOver);
    EXPECT_EQ(during.status, 0) << during.err;
    // A non-empty output shows that a real document was written despite the kill.
    EXPECT_GT(fs::file_size(folder / "long.docx"), 0u);

    // The next one finds a new warm LibreOffice.
    ASSERT_EQ(convertDocument("odt", folder / "next.odt", folder / "short.txt").status, 0);
    const auto now = test::serviceOffices(exchange);
    ASSERT_EQ(now.size(), 1u);
    // A different pid shows the dead LibreOffice was replaced rather than reused.
    EXPECT_NE(now.front(), offices.front());
}

TEST(DocumentService, AStoppedDocumentEndsItsLibreOfficeAndTheNextGetsAFreshOne) {
    TempFolder folder;
    std::string words;
    for (int i = 0; i < 20000; ++i)
        words += "A line of words that takes LibreOffice a moment to lay out, number " +
                 std::to_string(i) + ".\n";
    test::writeFile(folder / "stuck.txt", words);
    test::writeFile(folder / "short.txt", "Short.\n");
    ASSERT_EQ(convertDocument("odt", folder / "first.odt", folder / "short.txt").status, 0);
    const fs::path exchange = documentExchangeFolder();
    const auto offices = test::serviceOffices(exchange);
    ASSERT_EQ(offices.size(), 1u);
    // Lists the exchange folder's job- entries. The test expects none to be left once the stopped
    // document is dealt with.
    const auto jobs = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(exchange))
            if (entry.path().filename().string().starts_with("job-"))
                found.push_back(entry.path());
        return found;
    };

    // A document LibreOffice cannot finish (it is frozen as soon as it has the document), whose
    // tool is then ended the way a stopped worker's sandbox ends it.
    const std::string tool = test::documentTool();
    const std::string input = folder / "stuck.txt", output = folder / "stuck.odt";
    // The tool runs as its own child so it can be killed by pid, as a sandbox would end a stopped
    // worker. Its stderr goes to /dev/null, and 127 marks a failed exec.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::execl(tool.c_str(), tool.c_str(), "-convert", "odt", "-output", output.c_str(),
                input.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // LibreOffice has the document once it holds a file of the job open.
    const auto working = [&] {
        // LibreOffice holds the document once one of its descriptors, read as links under
        // /proc/<pid>/fd, points inside a job folder. The trailing slash keeps job-1 from matching
        // job-10.
        const auto found = jobs();
        // Errors from a vanished process or descriptor go into error_code and leave an empty
        // listing or a blank target, so the check simply answers false.
        std::error_code error;
        for (const auto& fd :
             fs::directory_iterator("/proc/" + std::to_string(offices.front()) + "/fd", error)) {
            const std::string target = fs::read_symlink(fd.path(), error).string();
            for (const auto& job : found)
                if (target.starts_with(job.string() + "/"))
                    return true;
        }
        return false;
    };
    // Even on timeout, the freeze, kill and reaping still run before the assert, so no tool child
    // is left behind.
    const bool handedOver = test::waitFor(working, 60);
    ::kill(offices.front(), SIGSTOP);
    ::kill(child, SIGKILL);
    // Reaping the killed tool confirms it has ended and keeps it from lingering as a zombie.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    ASSERT_TRUE(handedOver);

    // The next document is converted at once by a fresh LibreOffice (the watchdog fails the
    // test long before the time limit would free the frozen one).
    std::atomic<bool> done{false};
    ProcessResult next;
    // The next conversion runs on a thread so the test can time it. done is atomic because the
    // waiting loop reads it.
    std::thread convert([&] {
        next = convertDocument("odt", folder / "next.odt", folder / "short.txt");
        done = true;
    });
    // Gives the short document up to 120 seconds. Whether the frozen LibreOffice ended on its own
    // is sampled right after, before the test kills it itself.
    const bool inTime = test::waitFor([&] { return done.load(); }, 120);
    const bool frozenEnded = test::processEnded(offices.front());
    ::kill(offices.front(), SIGKILL);  // frees a service still stuck on it, so the test ends
    // Joined only after that kill, since a service still waiting on the frozen process would keep
    // this conversion, and so the join, from finishing.
    convert.join();
    ASSERT_TRUE(inTime) << "the next document waited for the stopped one";
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(frozenEnded) << "the stopped document's LibreOffice still runs";
    const auto now = test::serviceOffices(exchange);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now.front(), offices.front());
    EXPECT_TRUE(jobs().empty()) << "a copy of the stopped document stayed in the exchange folder";
}

TEST(DocumentService, EndsWithTheProgramThatStartedIt) {
    TempFolder folder;
    test::writeFile(folder / "a.txt", "Words.\n");
    // A folder of its own, where no service of an earlier test runs.
    fs::create_directory(folder / "tmp");
    ScopedEnv temporary("TMPDIR", folder / "tmp");
    // Taken after TMPDIR points at the fresh folder, so this is the exchange folder a service
    // started here would use.
    const fs::path exchange = documentExchangeFolder();
    // The program: starts the service, then is killed, as a crash would end it.
    int ready[2];
    // The pipe makes the parent wait until the child has started the service, so the conversion
    // below finds that service instead of starting another.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    // The child sits in pause until it is killed, so the only event ending it is the SIGKILL
    // below.
    if (program == 0) {
        startDocumentService();
        if (::write(ready[1], "x", 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // The write end was closed first, so read returns 0 instead of blocking forever if the child
    // dies before writing.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // The tool uses that service rather than starting its own.
    ASSERT_EQ(convertDocument("odt", folder / "a.odt", folder / "a.txt").status, 0);
    EXPECT_EQ(test::serviceOffices(exchange).size(), 1u);

    ::kill(program, SIGKILL);
    ASSERT_EQ(::waitpid(program, nullptr, 0), program);
    // Within 20 seconds, both the LibreOffice under the service and every process naming this
    // exchange folder must be gone.
    EXPECT_TRUE(test::waitFor(
        [&] {
            return test::serviceOffices(exchange).empty() &&
                   test::processesMentioning("--exchange " + exchange.string()).empty();
        },
        20))
        << "LibreOffice or the service outlived the program";
}

TEST(DocumentService, AnotherUserCannotReachIt) {
    TempFolder folder;
    test::writeFile(folder / "a.txt", "Words.\n");
    ASSERT_EQ(convertDocument("odt", folder / "a.odt", folder / "a.txt").status, 0);
    const std::string socketPath = documentServiceSocket(documentExchangeFolder());
    ASSERT_TRUE(fs::exists(socketPath));
    // The check runs as another user and returns a status. 0 means connecting failed with EACCES
    // and the socket's folder could not be listed, and 1 to 3 tell which step failed.
    const int status = test::runAsNobody([&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than sun_path holds, so the zeroed address keeps a
        // terminator.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return 1;
        if (errno != EACCES)
            return 2;
        // Nor see what is being converted.
        if (::opendir(fs::path(socketPath).parent_path().c_str()) != nullptr || errno != EACCES)
            return 3;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace qivo::platform
