"""The model folders the driver loads (captions models, neural voices), built
the same way whatever is in them.

A folder is finished when its stamp file (zoravox-model.txt) names what was
asked for and every file it lists still has the size it was written with. A
new folder is written beside the old one under a hidden ".NAME.partial-" name
and put in its place only when whole, stamp last; a folder that holds files of
any other kind is never removed.
"""

import contextlib
import hashlib
import os
import shutil
import sys
import tempfile

STAMP = "zoravox-model.txt"


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def read_stamp(out):
    """The stamp's lines as a dict of the first word to the others."""
    with open(os.path.join(out, STAMP), encoding="utf-8") as f:
        return {w[0]: w[1:] for w in (line.split() for line in f) if len(w) >= 2}


def finished(out, want, parts):
    """Whether out holds what want describes, each of parts at its size."""
    try:
        have = read_stamp(out)
    except (OSError, ValueError):
        return False
    if any(have.get(k) != [str(v)] for k, v in want.items()):
        return False
    # a file changed since it was written makes the folder unfinished again
    for part in parts:
        try:
            if os.path.getsize(os.path.join(out, have[part][0])) != int(have[part][1]):
                return False
        except (KeyError, IndexError, ValueError, OSError):
            return False
    return True


@contextlib.contextmanager
def building(out, own_files, program):
    """A fresh folder to write into, put in out's place when the block ends
    without an error and removed when it does not."""
    if os.path.lexists(out):
        if not os.path.isdir(out) or os.path.islink(out):
            sys.exit(f"{program}: {out} is not a folder")
        strange = set(os.listdir(out)) - set(own_files) - {STAMP}
        if strange:
            sys.exit(f"{program}: {out} holds other files ({sorted(strange)[0]}); "
                     "not replacing it")
        shutil.rmtree(out)
    parent = os.path.dirname(os.path.abspath(out))
    os.makedirs(parent, exist_ok=True)
    prefix = "." + os.path.basename(os.path.abspath(out)) + ".partial-"
    for old in os.listdir(parent):
        if old.startswith(prefix):
            shutil.rmtree(os.path.join(parent, old), ignore_errors=True)
    work = tempfile.mkdtemp(prefix=prefix, dir=parent)
    try:
        yield work
        os.chmod(work, 0o755)
        os.replace(work, out)
    except BaseException:
        shutil.rmtree(work, ignore_errors=True)
        raise


def write_stamp(work, want, settings, files):
    """The stamp, written last: what was asked for, the settings lines, then
    each (part, file) with its size and digest so that a loader tells a
    damaged file before parsing it."""
    with open(os.path.join(work, STAMP), "w", encoding="utf-8") as f:
        for key, value in list(want.items()) + list(settings):
            f.write(f"{key} {value}\n")
        for part, file in files:
            path = os.path.join(work, file)
            f.write(f"{part} {file} {os.path.getsize(path)} {digest(path)}\n")
