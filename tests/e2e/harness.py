"""End-to-end harness: pkgsetup.exe with a real package, run under Wine in
a private prefix on a private X display.

The machines this project is tested on refuse 32-bit code, so the program
run here is the x86_64 build of the same source (build/win64) in a 64-bit
prefix; the shipped i686 stub is built and size-checked by build/win32.

    with Wine() as wine:
        exe = pack(tree_dir, script_text, wine.work / 'setup.exe')
        proc = wine.start(exe, 'C:\\target')
        code = wine.wait(proc)
        files = wine.files('C:\\target')
        value = wine.reg_value('HKLM\\Software\\Maker', 'Version')

Every wait is bounded; a Wine object ends its own prefix's processes
(that prefix's `wineserver -k`) and its Xvfb when it is left, and removes its
prefix copy. Prefixes are copies of a pristine one made once per
architecture under the build tree (never ~/.wine).

The build passes the programs through the environment:
    PKGSETUP_EXE   the padded stub built by the x86_64 test tree
    PKGTOOL        the native packer (dist/pkgtool)
    WINPROBE_EXE   the window probe (winprobe.cpp) built by the same tree
    E2E_WORK       a directory under the build tree for prefixes and files
"""

import fcntl
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent


def _env_path(name, default):
    value = os.environ.get(name)
    return Path(value) if value else default


PKGSETUP_EXE = _env_path('PKGSETUP_EXE', ROOT / 'build' / 'win64' / 'pkgsetup' / 'pkgsetup.exe')
PKGTOOL = _env_path('PKGTOOL', ROOT / 'dist' / 'pkgtool')
WINPROBE_EXE = _env_path('WINPROBE_EXE', ROOT / 'build' / 'win64' / 'tests' / 'e2e' / 'winprobe.exe')
E2E_WORK = _env_path('E2E_WORK', ROOT / 'build' / 'e2e')

# Generous: the machine may be a slow, shared one. No test asserts on time.
PREFIX_BOOT_TIMEOUT = 300
RUN_TIMEOUT = 120
SERVER_TIMEOUT = 60

# Exit codes as a Unix parent sees them (the low 8 bits of the Windows code).
EXIT_NORMAL = 0
EXIT_CORRUPTED = 1
EXIT_NO_PACKAGE = 2
EXIT_UNANSWERED = 255  # -1


class HarnessError(Exception):
    pass


def pack(tree, script, out, stub=None, extra_args=()):
    """Packs tree (a directory) with script (text, or a path to a file) onto
    the stub with pkgtool; returns the output path."""
    out = Path(out)
    out.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(script, Path):
        script_path = script
    else:
        script_path = out.with_suffix('.script.txt')
        data = script.encode('utf-8') if isinstance(script, str) else script
        script_path.write_bytes(data)
    if not PKGTOOL.exists():
        raise HarnessError(f'{PKGTOOL} is missing: build the native tree first')
    cmd = [str(PKGTOOL), 'pack', '--stub', str(stub or PKGSETUP_EXE), '--script',
           str(script_path), '--tree', str(tree), '-o', str(out), *extra_args]
    result = subprocess.run(cmd, capture_output=True, text=True, timeout=RUN_TIMEOUT)
    if result.returncode != 0:
        raise HarnessError(f'pkgtool pack failed ({result.returncode}): {result.stderr}')
    return out


def _locked(path):
    path.parent.mkdir(parents=True, exist_ok=True)
    handle = open(path, 'w')
    fcntl.flock(handle, fcntl.LOCK_EX)
    return handle


def _wine_env(prefix, arch, display):
    env = dict(os.environ)
    env.update({
        'WINEPREFIX': str(prefix),
        'WINEARCH': arch,
        'WINEDEBUG': os.environ.get('WINEDEBUG', '-all'),
        # No Mono or Gecko prompts; no menu entries or file associations
        # written into the host user's desktop for shortcuts a test makes.
        'WINEDLLOVERRIDES': 'mscoree,mshtml=;winemenubuilder.exe=d',
    })
    if display is None:
        env.pop('DISPLAY', None)
    else:
        env['DISPLAY'] = display
    return env


def pristine_prefix(arch):
    """The pristine prefix of arch ('win32' or 'win64'), made on first use."""
    base = E2E_WORK / f'pristine-{arch}'
    ready = base / '.ready'
    if ready.exists():
        return base
    with _locked(E2E_WORK / f'pristine-{arch}.lock'):
        if ready.exists():
            return base
        shutil.rmtree(base, ignore_errors=True)
        env = _wine_env(base, arch, None)
        subprocess.run(['wine', 'wineboot', '-i'], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=PREFIX_BOOT_TIMEOUT)
        subprocess.run(['wineserver', '-w'], env=env, timeout=SERVER_TIMEOUT)
        if not (base / 'system.reg').exists():
            raise HarnessError(f'wineboot did not make a {arch} prefix in {base}')
        ready.touch()
    return base


class Xvfb:
    """A private X server on a display number it picks itself."""

    def __init__(self, size='1024x768x24'):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', size, '-nolisten', 'tcp',
             '-noreset'], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b''
        deadline = time.monotonic() + 30
        with os.fdopen(read_end, 'rb') as pipe:
            while time.monotonic() < deadline and not number.endswith(b'\n'):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.stop()
            raise HarnessError('Xvfb did not start')
        self.display = ':' + number.decode().strip()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=10)


class Wine:
    """A private copy of the pristine prefix, a private display, and the
    programs run in them. Use as a context manager."""

    def __init__(self, arch='win64', display=True):
        if arch not in ('win32', 'win64'):
            raise ValueError(arch)
        self.arch = arch
        self.want_display = display
        self.xvfb = None
        self.procs = []

    def __enter__(self):
        pristine = pristine_prefix(self.arch)
        E2E_WORK.mkdir(parents=True, exist_ok=True)
        self.work = Path(tempfile.mkdtemp(prefix=f'run-{self.arch}-', dir=E2E_WORK))
        self.prefix = self.work / 'prefix'
        # cp keeps the prefix's symbolic links (dosdevices) as links.
        subprocess.run(['cp', '-a', '--reflink=auto', str(pristine), str(self.prefix)],
                       check=True, timeout=SERVER_TIMEOUT)
        (self.prefix / '.ready').unlink(missing_ok=True)
        if self.want_display:
            self.xvfb = Xvfb()
        self.env = _wine_env(self.prefix, self.arch, self.xvfb.display if self.xvfb else None)
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self, keep=False):
        """Ends this prefix's processes, its display, and removes the copy."""
        if getattr(self, 'env', None) is None:
            return
        subprocess.run(['wineserver', '-k'], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=SERVER_TIMEOUT)
        self.settle()
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait(timeout=10)
        if self.xvfb:
            self.xvfb.stop()
        if not keep and not os.environ.get('E2E_KEEP'):
            shutil.rmtree(self.work, ignore_errors=True)
        self.env = None

    # -- paths ---------------------------------------------------------

    def unix_path(self, windows_path):
        """The host path of a C: path inside this prefix."""
        m = re.match(r'^[cC]:[\\/]?(.*)$', windows_path)
        if not m:
            raise ValueError(f'not a C: path: {windows_path}')
        rest = [p for p in re.split(r'[\\/]', m.group(1)) if p]
        return self.prefix.joinpath('drive_c', *rest)

    def install_exe(self, exe, name='setup.exe'):
        """Copies exe into C:\\setup of the prefix; returns its Windows path."""
        target = self.unix_path('C:\\setup')
        target.mkdir(parents=True, exist_ok=True)
        shutil.copy2(exe, target / name)
        return 'C:\\setup\\' + name

    # -- programs ------------------------------------------------------

    def start(self, exe, *args, cwd=None):
        """Starts exe (a host path, copied into the prefix first, or a
        Windows path) with args; returns the process."""
        if isinstance(exe, Path) or (isinstance(exe, str) and exe.startswith('/')):
            exe = self.install_exe(exe, Path(exe).name)
        n = len(self.procs)
        # Files, not pipes: nobody has to drain them while the program runs.
        with open(self.work / f'out-{n}.txt', 'wb') as out, \
                open(self.work / f'err-{n}.txt', 'wb') as err:
            proc = subprocess.Popen(['wine', exe, *args], env=self.env, cwd=cwd or self.work,
                                    stdout=out, stderr=err, start_new_session=True)
        proc.out_path = out.name
        proc.err_path = err.name
        self.procs.append(proc)
        return proc

    def wait(self, proc, timeout=RUN_TIMEOUT):
        """The exit code of proc (0..255), or raises HarnessError when it did
        not end in time (the prefix is then cleaned up by close())."""
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f'program did not end within {timeout} s')
        proc.stdout_text = Path(proc.out_path).read_text('utf-8', 'replace')
        proc.stderr_text = Path(proc.err_path).read_text('utf-8', 'replace')
        return proc.returncode

    def run(self, exe, *args, timeout=RUN_TIMEOUT):
        return self.wait(self.start(exe, *args), timeout=timeout)

    def settle(self, timeout=SERVER_TIMEOUT):
        """Waits until every process of the prefix has ended and the server
        has written the registry out; returns True when it did in time."""
        try:
            subprocess.run(['wineserver', '-w'], env=self.env, timeout=timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    # -- windows -------------------------------------------------------

    def probe(self, *args, timeout=60):
        """Runs winprobe with args; returns (exit code, records). A record is
        a list of fields: ['window', handle, class, title, x, y, w, h,
        client x, client y] (screen coordinates) or
        ['control', id, class, text, x, y, w, h, visible, style]."""
        if not WINPROBE_EXE.exists():
            raise HarnessError(f'{WINPROBE_EXE} is missing: build the win64 tree')
        # Output into a file and a wait on the process, not on a pipe: Wine
        # services started by this call may inherit the pipe and hold it open.
        out_path = self.work / 'probe.txt'
        with open(out_path, 'wb') as out:
            proc = subprocess.Popen(['wine', str(WINPROBE_EXE), *args], env=self.env,
                                    stdout=out, stderr=subprocess.DEVNULL, cwd=self.work)
        try:
            code = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=10)
            raise HarnessError(f'winprobe {" ".join(args)} did not end within {timeout} s')
        text = out_path.read_bytes().decode('utf-8', 'replace')
        records = [line.split('\t') for line in text.splitlines() if line]
        return code, records

    def wait_window(self, title, timeout_ms=60000):
        """Waits for a visible top-level window titled title; returns its
        records, or None."""
        code, records = self.probe('wait', title, str(timeout_ms), timeout=timeout_ms / 1000 + 60)
        return records if code == 0 else None

    def click(self, title, button):
        return self.probe('click', title, button)[0] == 0

    def close_window(self, title):
        return self.probe('close', title)[0] == 0

    def set_text(self, title, window_class, index, text):
        return self.probe('settext', title, window_class, str(index), text)[0] == 0

    def xdo(self, *args, timeout=60):
        """Real input on this prefix's display through xdotool (XTEST: the
        program sees the same events as from a mouse and a keyboard)."""
        if not self.xvfb:
            raise HarnessError('xdotool needs the display')
        env = dict(os.environ, DISPLAY=self.xvfb.display)
        subprocess.run(['xdotool', *args], env=env, check=True, timeout=timeout,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def screenshot(self, out_png):
        """Writes the display as a PNG (needs ImageMagick's import)."""
        subprocess.run(['import', '-display', self.xvfb.display, '-window', 'root', str(out_png)],
                       check=True, timeout=60)

    # -- results -------------------------------------------------------

    def files(self, windows_dir):
        """{relative path with '/': (size, mtime)} of every file under the
        directory, and {relative path + '/': None} for directories."""
        base = self.unix_path(windows_dir)
        out = {}
        if not base.exists():
            return out
        for path in sorted(base.rglob('*')):
            rel = path.relative_to(base).as_posix()
            if path.is_dir() and not path.is_symlink():
                out[rel + '/'] = None
            else:
                st = path.lstat()
                out[rel] = (st.st_size, int(st.st_mtime))
        return out

    def reg_value(self, key, name, view=None):
        """A registry value after the prefix's processes have ended:
        (type, value) with type 'sz', 'dword', 'expand_sz', 'binary' or
        'multi_sz', or None. key starts with HKLM, HKCU, HKCR or their long
        names; name '' is the default value; view 32 reads the 32-bit view of
        a win64 prefix (Wow6432Node)."""
        self.settle()
        reg_file, path = self._reg_location(key, view)
        return read_reg_file(reg_file).get(path.lower(), {}).get(name.lower())

    def reg_key_exists(self, key, view=None):
        self.settle()
        reg_file, path = self._reg_location(key, view)
        return path.lower() in read_reg_file(reg_file)

    def _reg_location(self, key, view):
        """(registry file of the prefix, key path inside it) for key."""
        hive, path = _split_key(key)
        if hive == 'HKCR':
            hive, path = 'HKLM', 'Software\\Classes' + ('\\' + path if path else '')
        if view == 32 and self.arch == 'win64' and hive == 'HKLM':
            parts = path.split('\\', 1)
            if parts[0].lower() == 'software':
                path = parts[0] + '\\Wow6432Node' + ('\\' + parts[1] if len(parts) > 1 else '')
        return self.prefix / ('user.reg' if hive == 'HKCU' else 'system.reg'), path


_HIVES = {
    'HKLM': 'HKLM', 'HKEY_LOCAL_MACHINE': 'HKLM',
    'HKCU': 'HKCU', 'HKEY_CURRENT_USER': 'HKCU',
    'HKCR': 'HKCR', 'HKEY_CLASSES_ROOT': 'HKCR',
}


def _split_key(key):
    hive, _, path = key.partition('\\')
    if hive.upper() not in _HIVES:
        raise ValueError(f'unsupported hive in {key}')
    return _HIVES[hive.upper()], path.strip('\\')


def _unescape(text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == '\\' and i + 1 < len(text):
            n = text[i + 1]
            if n == 'n':
                out.append('\n')
            elif n == 'r':
                out.append('\r')
            elif n == 't':
                out.append('\t')
            elif n == '0':
                out.append('\0')
            elif n == 'x':
                m = re.match(r'[0-9a-fA-F]{1,4}', text[i + 2:])
                if m:
                    out.append(chr(int(m.group(0), 16)))
                    i += 2 + len(m.group(0))
                    continue
                out.append('x')
            else:
                out.append(n)
            i += 2
            continue
        out.append(c)
        i += 1
    return ''.join(out)


def _parse_quoted(text, start):
    """(unescaped string, index after the closing quote) for text[start] == '"'."""
    i = start + 1
    while i < len(text):
        if text[i] == '\\':
            i += 2
            continue
        if text[i] == '"':
            return _unescape(text[start + 1:i]), i + 1
        i += 1
    raise ValueError('unterminated string')


def _hex_bytes(text):
    return bytes(int(b, 16) for b in re.findall(r'[0-9a-fA-F]{2}', text))


def read_reg_file(path):
    """{key path lower-cased: {value name lower-cased: (type, value)}} of a
    Wine registry file (system.reg or user.reg)."""
    keys = {}
    current = None
    raw = Path(path).read_text(encoding='utf-8', errors='replace')
    # Long values are continued with a backslash at the end of the line.
    raw = re.sub(r'\\\n\s*', '', raw)
    for line in raw.splitlines():
        if line.startswith('['):
            name, _ = _parse_key_header(line)
            current = keys.setdefault(name.lower(), {})
            continue
        if current is None or not line or line[0] not in '"@':
            continue
        if line[0] == '@':
            name, rest = '', line[1:]
        else:
            name, end = _parse_quoted(line, 0)
            rest = line[end:]
        if not rest.startswith('='):
            continue
        data = rest[1:]
        if data.startswith('"'):
            value = ('sz', _parse_quoted(data, 0)[0])
        elif data.startswith('dword:'):
            value = ('dword', int(data[6:14], 16))
        elif data.startswith('str(2):'):
            value = ('expand_sz', _parse_quoted(data, 7)[0])
        elif data.startswith('str(7):'):
            value = ('multi_sz', _parse_quoted(data, 7)[0].split('\0'))
        elif data.startswith('hex:'):
            value = ('binary', _hex_bytes(data[4:]))
        elif data.startswith('hex(2):'):
            value = ('expand_sz', _hex_bytes(data[7:]).decode('utf-16-le').rstrip('\0'))
        elif data.startswith('hex(7):'):
            value = ('multi_sz', _hex_bytes(data[7:]).decode('utf-16-le').rstrip('\0').split('\0'))
        elif data.startswith('hex('):
            m = re.match(r'hex\(([0-9a-fA-F]+)\):(.*)', data)
            value = ('hex' + m.group(1), _hex_bytes(m.group(2))) if m else ('unknown', data)
        else:
            value = ('unknown', data)
        current[name.lower()] = value
    return keys


def _parse_key_header(line):
    # [Software\\Maker\\Product] 1702641234
    end = line.rfind(']')
    return _unescape(line[1:end]), line[end + 1:]


class WineTestCase(unittest.TestCase):
    """A test with a private prefix copy and display of its own (self.wine),
    ended and removed after the test, whatever its outcome."""

    def setUp(self):
        self.wine = Wine().__enter__()
        self.addCleanup(self.wine.close)
