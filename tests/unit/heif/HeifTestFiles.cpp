// Fixture access, Y4M reading and the probe runner for the HEIF tests.
#include "HeifTestFiles.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

// Gives the HEIF tests their file access, simple I420 picture handling and a way to run the
// decoder in a process of its own. Probe starts the helper program with its output streams sent to
// temporary files, waits for it, and returns those files as lines together with the decoder's log.
// Picture tests read a reference with ReadY4m, cut it with CropI420 and compare with
// MaxDifference. POSIX leaves the declaration of environ to the program; Probe hands it on so the
// child gets the same environment.
extern char** environ;

namespace heiftest {

std::string Fixture(const std::string& name) { return std::string(TAVRO_HEIF_FIXTURES) + "/" + name; }

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // EXPECT records the failure and goes on, so a file that cannot be opened gives an empty vector
  // to the caller.
  EXPECT_TRUE(in.good()) << path;
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Tavro_I420 ReadY4m(const std::string& path) {
  std::vector<unsigned char> bytes = ReadBytes(path);
  Tavro_I420 picture;
  std::string text(bytes.begin(), bytes.end());
  // The first newline ends the stream header and the second ends the FRAME line. Everything after
  // that is taken as samples, so the file must hold a single frame.
  std::size_t header = text.find('\n'), frame = text.find('\n', header + 1);
  std::istringstream tokens(text.substr(0, header));
  std::string token;
  // Only the tokens starting with W and H matter: "W500" gives 500. The others, such as the
  // leading signature, are passed over.
  while (tokens >> token) {
    if (token[0] == 'W')
      picture.width = std::atoi(token.c_str() + 1);
    if (token[0] == 'H')
      picture.height = std::atoi(token.c_str() + 1);
  }
  picture.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(frame + 1), bytes.end());
  return picture;
}

// The crop must lie within the picture, as rows are copied without a check. Chroma sizes are
// rounded up: cutting 5 x 3 to 3 x 3 takes 2 x 2 samples from each 3 x 2 chroma plane.
Tavro_I420 CropI420(const Tavro_I420& picture, int width, int height) {
  Tavro_I420 out{width, height, {}};
  const unsigned char* plane = picture.data.data();
  int pw = picture.width, ph = picture.height, w = width, h = height;
  for (int p = 0; p < 3; ++p) {
    for (int r = 0; r < h; ++r)
      out.data.insert(out.data.end(), plane + r * pw, plane + r * pw + w);
    // Skips the whole source plane, so it has to come before pw and ph change to the chroma size.
    // After the first pass the sizes stay as they are for both U and V.
    plane += static_cast<std::size_t>(pw) * ph;
    if (p == 0)
      pw = (picture.width + 1) / 2, ph = (picture.height + 1) / 2, w = (width + 1) / 2, h = (height + 1) / 2;
  }
  return out;
}

int MaxDifference(const unsigned char* a, std::size_t aSize, const std::vector<unsigned char>& b) {
  // 256 is more than two bytes can differ by, so a null buffer or a wrong size fails any tolerance
  // up to 255.
  if (!a || aSize != b.size())
    return 256;
  int worst = 0;
  for (std::size_t i = 0; i < aSize; ++i)
    worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

}  // namespace

Tavro_ProbeRun Probe(const std::string& mode, const std::string& path) {
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
  // characters.
  char folder[] = "/tmp/heif_probe_XXXXXX";
  EXPECT_NE(mkdtemp(folder), nullptr);
  const std::string out = std::string(folder) + "/out", err = std::string(folder) + "/err";
  const std::string log = std::string(folder) + "/log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The redirections take effect in the child only; the test's own output streams stay as they
  // are.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string probe = TAVRO_HEIF_PROBE;
  // The argument list must end with a null pointer, and the strings it points into must live until
  // the spawn call returns.
  std::vector<char*> argv = {probe.data(), const_cast<char*>(mode.c_str()), const_cast<char*>(path.c_str()),
                             const_cast<char*>(log.c_str()), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Waiting before the files are read makes sure that the child has written all its output.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "probe status " << status;
  Tavro_ProbeRun run{Lines(out), Lines(err), {}};
  const std::string channel = "Kelvoro---";
  for (const std::string& line : Lines(log)) {
    // Keeps what follows the channel mark and drops lines without it, so time stamps do not get
    // into comparisons.
    const size_t at = line.find(channel);
    if (at != std::string::npos)
      run.log.push_back(line.substr(at + channel.size()));
  }
  std::remove(out.c_str());
  std::remove(err.c_str());
  std::remove(log.c_str());
  // rmdir removes only an empty folder, so the three files have to go first.
  rmdir(folder);
  return run;
}

std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.compare(0, prefix.size(), prefix) == 0)
      found.push_back(line);
  return found;
}

}  // namespace heiftest
