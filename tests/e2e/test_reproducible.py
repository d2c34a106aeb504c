"""The shipped executable is reproducible: built again from a copy of the sources in another
folder, it is the same file byte for byte."""
import hashlib
import subprocess
import shutil

from wine_host import ROOT

SHIPPED = ROOT / "build/windows-x86/matchrec.exe"


def copy_sources(destination):
    """The sources as a checkout holds them, with the Boost sources setup unpacks."""
    def outside_the_sources(folder, names):
        return {"build", ".git", ".cache"} & set(names) if folder == str(ROOT) else set()

    shutil.copytree(ROOT, destination, ignore=outside_the_sources)
    shutil.copytree(ROOT / ".cache/boost/libs", destination / ".cache/boost/libs")


def test_a_second_build_in_another_folder_gives_the_same_executable(tmp_path):
    source = tmp_path / "another-checkout"
    copy_sources(source)
    # Lowest priority: the timing scenarios run beside this build.
    for command in (["cmake", "--preset", "windows-x86"],
                    ["cmake", "--build", "--preset", "windows-x86", "--target", "matchrec"]):
        done = subprocess.run(["nice", "-n", "19", *command], cwd=source, capture_output=True, text=True)
        assert done.returncode == 0, done.stdout + done.stderr
    digests = {path: hashlib.sha256(path.read_bytes()).hexdigest()
               for path in (SHIPPED, source / "build/windows-x86/matchrec.exe")}
    assert len(set(digests.values())) == 1, "\n".join(f"{digest}  {path}" for path, digest in digests.items())
