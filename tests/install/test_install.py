"""`cmake --install` into a scratch prefix: the libraries with their SONAME, the headers, the bundle and orlinde.pc,
and a program built with `pkg-config --cflags --libs orlinde` that makes monitors through the installed add-in.
Arguments: the build folder, then the compiler flags the build was sanitized with (may be empty)."""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
SANITIZE = shlex.split(sys.argv[2]) if len(sys.argv) > 2 else []
HERE = os.path.dirname(os.path.abspath(__file__))


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="orlinde-install")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix], check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, True)

    def lib(self, *parts):
        return os.path.join(self.prefix, "lib", *parts)

    def test_libraries_carry_their_soname_and_the_bundle_is_laid_out(self):
        for name in ("Ostrana", "Kelvoro", "Vestrel"):
            dynamic = subprocess.run(["objdump", "-p", self.lib("lib%s.so.1" % name)], check=True,
                                     capture_output=True, text=True).stdout
            self.assertIn("SONAME               lib%s.so.1" % name, dynamic)
            self.assertTrue(os.path.islink(self.lib("lib%s.so" % name)))
        bundle = self.lib("orlinde", "Orlinde.app", "Contents")
        for path in ("Frameworks/libOstrana.so", "Resources/ZentrovaAndroidDaemon",
                     "Tools/Host.app/Contents/MacOS/Host"):
            self.assertTrue(os.path.exists(os.path.join(bundle, path)), path)
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, "include", "orlinde", "Ostrana",
                                                    "ITavroMonitorAddin.h")))

    def test_a_program_built_from_the_pkg_config_file_loads_the_add_in(self):
        env = dict(os.environ, PKG_CONFIG_PATH=self.lib("pkgconfig"))
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "orlinde"], env=env, check=True,
                               capture_output=True, text=True).stdout.split()
        self.assertEqual(subprocess.run(["pkg-config", "--modversion", "orlinde"], env=env, capture_output=True,
                                        text=True).stdout.strip(), "1.0.0")
        program = os.path.join(self.prefix, "addin_user")
        subprocess.run(["c++", "-std=c++17", os.path.join(HERE, "addin_user.cpp"), "-o", program] + SANITIZE + flags,
                       check=True)
        run = subprocess.run([program], env=dict(env, LD_LIBRARY_PATH=self.lib()), capture_output=True, text=True,
                             timeout=120)
        self.assertEqual((run.returncode, run.stdout), (0, "monitors made and ended\n"), run.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
