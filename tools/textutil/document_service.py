#!/usr/bin/python3 -I
"""QIVO's document service: one headless LibreOffice kept running for the document tool.

Started by the program (tied to it through a lifeline descriptor that closes when the program
ends) or by the document tool run on its own, inside LibreOffice's sandbox where there is one,
which shows it the exchange folder and nothing else of the user's. It listens on
<exchange>/service.sock; each connection carries one request line of tab-separated fields:

    convert, job folder, input name, output name, import filter, import options,
    export filter, export options, time limit in seconds

The job folder lies in the exchange folder and holds the input; the output is written beside
it. The answer is "started" when the conversion begins, then "done" or "failed" and a reason.
Jobs run one at a time. A job that overruns its time limit, or whose tool goes away before
the answer (it was stopped), ends the LibreOffice working on it at once and takes its job
folder with it; a fresh LibreOffice serves the next job. The service ends after a minute
without work, when the lifeline closes, when its socket is removed, or when LibreOffice dies;
it never leaves LibreOffice running.
"""

import argparse
import fcntl
import os
import re
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import threading
import time
import uuid

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException

IDLE_SECONDS = 60
REQUEST_SECONDS = 5
JOB_NAME = re.compile(r"job-[A-Za-z0-9]+")
FILE_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]*")


class Stop(Exception):
    """The service has to end now (lifeline closed, socket gone, LibreOffice lost)."""


def prop(name, value):
    result = PropertyValue()
    result.Name = name
    result.Value = value
    return result


class Service:
    def __init__(self, options):
        self.exchange = options.exchange
        self.office = options.office
        self.profile = options.profile
        self.limit = options.limit
        self.lifeline = options.lifeline
        self.socket_path = os.path.join(self.exchange, "service.sock")
        self.socket_id = None
        self.listener = None
        self.process = None
        self.context = None

    # Watching the reasons to end.

    def check(self):
        if self.lifeline is not None:
            readable, _, _ = select.select([self.lifeline], [], [], 0)
            if readable and not os.read(self.lifeline, 64):
                raise Stop()
        try:
            if os.stat(self.socket_path).st_ino != self.socket_id:
                raise Stop()
        except FileNotFoundError:
            raise Stop() from None

    # LibreOffice.

    def start_office(self):
        # soffice.bin itself when it sits beside the "soffice" script: the script's launcher
        # would stay in between and not end with us. setpriv makes LibreOffice end with the
        # service, however the service ends.
        binary = os.path.join(os.path.dirname(self.office), "soffice.bin")
        program = binary if os.access(binary, os.X_OK) else self.office
        pipe = "qivo-" + uuid.uuid4().hex
        args = [program, "-env:UserInstallation=" + uno.systemPathToFileUrl(self.profile),
                "--headless", "--invisible", "--nologo", "--norestore", "--nolockcheck",
                "--nodefault", "--accept=pipe,name=%s;urp;" % pipe]
        if os.access("/usr/bin/setpriv", os.X_OK):
            args = ["/usr/bin/setpriv", "--pdeathsig", "KILL", "--"] + args
        temporary = os.path.join(self.profile, "tmp")
        os.makedirs(temporary, exist_ok=True)
        environment = dict(os.environ, TMPDIR=temporary)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + self.limit
        # A new profile can make LibreOffice ask to be started again (exit status 81).
        for _ in range(3):
            self.process = subprocess.Popen(
                args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, env=environment, start_new_session=True)
            while time.monotonic() < deadline:
                self.check()
                try:
                    self.context = resolver.resolve(
                        "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                    return
                except NoConnectException:
                    pass
                if self.process.poll() is not None:
                    break
                time.sleep(0.05)
            if self.process.poll() != 81:
                break
        raise Stop()

    def kill_office(self):
        if self.process is None or self.process.poll() is not None:
            return
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            return
        self.process.wait()

    def stop_office(self):
        if self.process is None or self.process.poll() is not None:
            return
        for sig, wait in ((signal.SIGTERM, 3), (signal.SIGKILL, 5)):
            try:
                os.killpg(self.process.pid, sig)
            except ProcessLookupError:
                return
            try:
                self.process.wait(wait)
                return
            except subprocess.TimeoutExpired:
                pass

    def convert(self, folder, request, outcome):
        # The document is loaded straight into a text document model, with no window or view:
        # views build toolbars that this headless LibreOffice cannot always make (it aborts on
        # some HTML), and a conversion needs none.
        try:
            url = uno.systemPathToFileUrl(os.path.join(folder, request["input"]))
            import_filter = request["import"] or self.detect(url)
            load = [prop("URL", url), prop("FilterName", import_filter), prop("ReadOnly", True),
                    prop("MacroExecutionMode", 0), prop("UpdateDocMode", 0)]
            if request["import options"]:
                load.append(prop("FilterOptions", request["import options"]))
            document = self.context.ServiceManager.createInstanceWithContext(
                "com.sun.star.text.TextDocument", self.context)
            try:
                document.load(tuple(load))
                store = [prop("FilterName", request["export"]), prop("Overwrite", False)]
                if request["export options"]:
                    store.append(prop("FilterOptions", request["export options"]))
                document.storeToURL(
                    uno.systemPathToFileUrl(os.path.join(folder, request["output"])),
                    tuple(store))
            finally:
                try:
                    document.close(True)
                except Exception:
                    document.dispose()
            outcome.append("done")
        except Exception as error:
            outcome.append("failed\t" + " ".join(str(error).split())[:300])

    def detect(self, url):
        """LibreOffice's own choice of import filter, from the file's content."""
        detection = self.context.ServiceManager.createInstanceWithContext(
            "com.sun.star.document.TypeDetection", self.context)
        kind, _ = detection.queryTypeByDescriptor((prop("URL", url),), True)
        for value in detection.getByName(kind) if kind else ():
            if value.Name == "PreferredFilter" and value.Value:
                return value.Value
        raise ValueError("The document's type is not known.")

    # Requests.

    def read_request(self, connection):
        connection.settimeout(REQUEST_SECONDS)
        data = b""
        while not data.endswith(b"\n") and len(data) < 8192:
            chunk = connection.recv(4096)
            if not chunk:
                return None
            data += chunk
        fields = data.decode("utf-8", "replace").rstrip("\n").split("\t")
        if len(fields) != 9 or fields[0] != "convert":
            return None
        names = ["job", "input", "output", "import", "import options", "export",
                 "export options"]
        request = dict(zip(names, fields[1:8]))
        try:
            request["limit"] = max(1, min(int(fields[8]), self.limit))
        except ValueError:
            return None
        if not JOB_NAME.fullmatch(request["job"]) or not FILE_NAME.fullmatch(
                request["input"]) or not FILE_NAME.fullmatch(request["output"]):
            return None
        return request

    def serve(self, connection):
        request = self.read_request(connection)
        if request is None:
            connection.sendall(b"failed\tThe request was not understood.\n")
            return
        folder = os.path.join(self.exchange, request["job"])
        try:
            if not stat.S_ISDIR(os.lstat(folder).st_mode):
                raise FileNotFoundError(folder)
        except FileNotFoundError:
            return  # the tool gave up waiting and took its job away
        try:
            connection.sendall(b"started\n")
        except OSError:
            shutil.rmtree(folder, ignore_errors=True)  # the tool has gone already
            raise
        outcome = []
        worker = threading.Thread(target=self.convert, args=(folder, request, outcome),
                                  daemon=True)
        worker.start()
        deadline = time.monotonic() + request["limit"]
        while worker.is_alive():
            readable, _, _ = select.select([connection], [], [], 0.2)
            if readable and self.gone(connection):
                self.abandon(folder, connection, None)
                return
            if self.process.poll() is not None:
                worker.join(1)
                if not outcome:
                    outcome.append("failed\tLibreOffice ended.")
                break
            if time.monotonic() > deadline:
                self.abandon(folder, connection, b"failed\ttimeout\n")
                return
            self.check()
        connection.sendall((outcome[0] if outcome else "failed\tNo answer.").encode() + b"\n")
        if self.process.poll() is not None:
            raise Stop()

    @staticmethod
    def gone(connection):
        """Whether the tool has closed its end (it was stopped, or gave up waiting)."""
        try:
            return not connection.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT)
        except BlockingIOError:
            return False
        except OSError:
            return True

    def abandon(self, folder, connection, answer):
        """A document that is not to be finished: the LibreOffice working on it is ended at
        once, nothing of it stays in the exchange folder, and a fresh LibreOffice serves the
        next one (the one at work may never come back from it)."""
        self.kill_office()
        shutil.rmtree(folder, ignore_errors=True)
        if answer:
            try:
                connection.sendall(answer)
            except OSError:
                pass  # the tool has gone too
        self.start_office()

    # The whole life.

    def sweep(self):
        """Leftovers of services and tools that ended without cleaning up."""
        for name in os.listdir(self.exchange):
            path = os.path.join(self.exchange, name)
            old = time.time() - os.lstat(path).st_mtime > 2 * self.limit + IDLE_SECONDS
            if (name.startswith("profile-") and path != self.profile) or (
                    JOB_NAME.fullmatch(name) and old):
                shutil.rmtree(path, ignore_errors=True)

    def run(self, ready):
        lock = open(os.path.join(self.exchange, "service.lock"), "a")
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            if ready is not None:
                os.write(ready, b"busy\n")  # another service is running or starting
            return
        self.sweep()
        try:
            os.unlink(self.socket_path)
        except FileNotFoundError:
            pass
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.socket_path)
        self.listener.listen(64)
        self.socket_id = os.stat(self.socket_path).st_ino
        if ready is not None:
            os.write(ready, b"ready\n")
            os.close(ready)
        self.start_office()
        last = time.monotonic()
        while True:
            watched = [self.listener] + ([self.lifeline] if self.lifeline is not None else [])
            readable, _, _ = select.select(watched, [], [], 1)
            self.check()
            if self.process.poll() is not None:
                raise Stop()
            if self.listener in readable:
                connection, _ = self.listener.accept()
                with connection:
                    try:
                        self.serve(connection)
                    except (OSError, socket.timeout):
                        pass  # the tool went away; the next one may come
                last = time.monotonic()
            elif time.monotonic() - last > IDLE_SECONDS:
                return

    def clean_up(self):
        self.stop_office()
        if self.socket_id is not None:
            try:
                if os.stat(self.socket_path).st_ino == self.socket_id:
                    os.unlink(self.socket_path)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exchange", required=True)
    parser.add_argument("--office", required=True)
    parser.add_argument("--profile", required=True)
    parser.add_argument("--limit", type=int, required=True)
    parser.add_argument("--lifeline", type=int)
    parser.add_argument("--ready", type=int)
    options = parser.parse_args()
    os.umask(0o077)
    service = Service(options)

    def stop(*_):
        raise Stop()

    signal.signal(signal.SIGTERM, stop)
    try:
        service.run(options.ready)
    except Stop:
        pass
    finally:
        service.clean_up()
    # The bridge to LibreOffice keeps threads that would hold up a normal exit.
    os._exit(0)


if __name__ == "__main__":
    main()
