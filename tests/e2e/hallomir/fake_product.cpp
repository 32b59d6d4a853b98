// Stands in for the product program: appends its process id, its arguments and the service's port and token from
// its environment ("-" when unset) to the file HALLOMIR_FAKE_RECORD names, then runs until ended (at most a
// minute), as the user's running product would.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

int main(int argc, char** argv) {
  const char* record = std::getenv("HALLOMIR_FAKE_RECORD");
  if (!record)
    return 2;
  if (FILE* out = std::fopen(record, "a")) {
    std::fprintf(out, "%d %d", static_cast<int>(getpid()), argc - 1);
    for (int i = 1; i < argc; ++i)
      std::fprintf(out, " %s", argv[i]);
    for (const char* name : {"HALLOMIR_PORT", "HALLOMIR_TOKEN"}) {
      const char* value = std::getenv(name);
      std::fprintf(out, " %s", value && *value ? value : "-");
    }
    std::fprintf(out, "\n");
    std::fclose(out);
  }
  sleep(60);
  return 0;
}
