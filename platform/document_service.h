#pragma once

// LibreOffice for the document tool: where it is, the profile settings every run of it gets
// (each runs in a sandbox of platform/sandbox.h), and the warm document service, one headless
// LibreOffice per user kept running between conversions (tools/textutil/document_service.py),
// so that a folder of documents costs one LibreOffice start instead of one per file.

#include <optional>
#include <string>
#include <vector>

namespace qivo::platform {

// How long one document may take, in seconds, before LibreOffice is stopped.
inline constexpr int documentTimeLimitSeconds = 300;

// The user's own folder of the document service, <temporary folder>/QIVO-Documents-<uid>,
// made 0700 when missing. Throws PlatformError unless it is a real folder (not a link) owned
// by this user that nobody else can enter. Its "exchange" folder (see documentExchangeFolder)
// holds the service's socket and the documents being converted.
//
// For whoever runs the document tool in a sandbox: start the service outside it first
// (startDocumentService), and bind this folder read-write into the sandbox at
// <the sandbox's TMPDIR>/documentServiceFolderName(). A tool that cannot reach the service
// starts LibreOffice for every file, which works but is slower; a service started from inside
// a sandbox ends with it.
std::string documentServiceFolder();
// The name of that folder in the temporary folder: QIVO-Documents-<uid>.
std::string documentServiceFolderName();
// documentServiceFolder() + "/exchange", made 0700 when missing, checked the same way.
std::string documentExchangeFolder();
// The service's socket in the exchange folder.
std::string documentServiceSocket(const std::string& exchange);

// The LibreOffice program "soffice" found on PATH, links resolved; empty when there is none.
std::optional<std::string> findOffice();

// Writes the settings every LibreOffice profile of ours starts with into <profile>/user:
// images a document links to are never fetched (only what the document itself holds is
// converted), and the graphics self-test that LibreOffice runs at every start of a headless
// profile is skipped (marked as done for the installed version). `office` is findOffice()'s.
void writeOfficeSettings(const std::string& profile, const std::string& office);

// Starts the document service for this user unless one answers, and returns at once. The
// service also ends when this process ends, however it ends. For the program: call it before
// documents are converted. Never throws; a service that cannot start only makes conversions
// slower.
void startDocumentService();

// For the document tool run on its own: starts the service unless one answers and waits until
// it accepts connections, at most `timeLimitSeconds`. It outlives this process and ends after
// a minute without work or when its folder is removed. True too when a service started a
// moment earlier by someone else listens; false when none could be started.
bool startDocumentServiceAndWait(int timeLimitSeconds);

}  // namespace qivo::platform
