"""The real program started for a Python end-to-end test: a home of its own
with an empty Desktop, the locale taken only from what the test gives, the
xcb platform, and a stop (SIGTERM, then SIGKILL) registered as the test's
clean-up along with the home's removal."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

LOCALE_VARIABLES = ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")


def wait_until(what, timeout, step=0.05):
    """what()'s first true value within timeout seconds, else None."""
    deadline = time.monotonic() + timeout
    while True:
        found = what()
        if found:
            return found
        if time.monotonic() > deadline:
            return None
        time.sleep(step)


def num_lock_on():
    """Whether Num Lock is on on the display, as xset reports it."""
    out = subprocess.run(["xset", "q"], capture_output=True, text=True, timeout=30).stdout
    for line in out.splitlines():
        if "Num Lock:" in line:
            return line.split("Num Lock:")[1].split()[0] == "on"
    return None


def set_num_lock(on):
    """Num Lock set to on (True) or off, and seen so on the display."""
    if num_lock_on() != on:
        subprocess.run(["xdotool", "key", "Num_Lock"], timeout=30)
    return wait_until(lambda: num_lock_on() == on, 5)


def hold_until(key, effect, timeout=10):
    """Holds key down until effect() is true (a tap can be lost on a loaded
    machine); effect's value, or None after timeout."""
    subprocess.run(["xdotool", "keydown", key], timeout=30)
    try:
        return wait_until(effect, timeout)
    finally:
        subprocess.run(["xdotool", "keyup", key], timeout=30)


class Run:
    """Keyharp running for testcase. prepare(home) runs before the start."""

    def __init__(self, testcase, exe, environment, prefix="keyharp-test-", stderr=None, prepare=None):
        self.home = tempfile.mkdtemp(prefix=prefix)
        testcase.addCleanup(shutil.rmtree, self.home, True)
        os.makedirs(os.path.join(self.home, "Desktop"))
        if prepare:
            prepare(self.home)
        env = dict(os.environ)
        for name in LOCALE_VARIABLES:
            env.pop(name, None)
        env.update({"HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                    "QT_QPA_PLATFORM": "xcb"})
        env.update(environment)
        self.program = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL,
                                        stderr=stderr if stderr is not None else subprocess.DEVNULL)
        testcase.addCleanup(self.stop)

    @property
    def pid(self):
        return self.program.pid

    def stop(self):
        if self.program.poll() is None:
            self.program.send_signal(signal.SIGTERM)
            try:
                self.program.wait(20)
            except subprocess.TimeoutExpired:
                self.program.kill()
                self.program.wait()
