"""What the checks under a private X server share: their failure, and the
server itself."""

import os
import subprocess


class CheckFailed(Exception):
    pass


def start_xvfb():
    """Starts Xvfb on a free display number; the server and its display name."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    if not display:
        server.kill()
        raise CheckFailed("Xvfb did not start")
    return server, f":{display}"
