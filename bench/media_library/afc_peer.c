/* The media-library benchmark's peer over libimobiledevice's AFC client: copies the three database files of the
 * phone into a folder (none for the folder "-") and asks for the file information of every path listed in a file,
 * one per line. Prints the seconds these took (after the connection is made) and how many paths the phone has.
 * Usage: afc_peer UDID FOLDER PATHS_FILE */
#include "common/afc_peer_connect.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static const char* const kPhoneFiles[] = {"/iTunes_Control/iTunes/MediaLibrary.sqlitedb",
                                          "/iTunes_Control/iTunes/MediaLibrary.sqlitedb-shm",
                                          "/iTunes_Control/iTunes/MediaLibrary.sqlitedb-wal"};
static const char* const kLocalNames[] = {"MediaLibrary.sqlite", "MediaLibrary.sqlite-shm", "MediaLibrary.sqlite-wal"};

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static int get_file(afc_client_t afc, const char* remote, const char* local) {
  uint64_t handle = 0;
  if (afc_file_open(afc, remote, AFC_FOPEN_RDONLY, &handle))
    return -1;
  FILE* out = fopen(local, "wb");
  static char buf[1 << 20];
  uint32_t got = 0;
  int rc = out ? 0 : -1;
  while (out && (rc = afc_file_read(afc, handle, buf, sizeof buf, &got)) == 0 && got > 0)
    fwrite(buf, 1, got, out);
  if (out)
    fclose(out);
  afc_file_close(afc, handle);
  return rc;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s UDID FOLDER PATHS_FILE\n", argv[0]);
    return 2;
  }
  idevice_t dev = NULL;
  afc_client_t afc = afc_peer_connect(argv[1], "afc_peer", &dev);
  if (!afc)
    return 1;
  FILE* paths = fopen(argv[3], "r");
  if (!paths)
    return 1;
  const double start = now();
  int rc = 0;
  for (int i = 0; strcmp(argv[2], "-") != 0 && i < 3; ++i) {
    char local[4096];
    snprintf(local, sizeof local, "%s/%s", argv[2], kLocalNames[i]);
    if (get_file(afc, kPhoneFiles[i], local) && i == 0)
      rc = 1;
  }
  long found = 0;
  char line[4096];
  while (fgets(line, sizeof line, paths)) {
    line[strcspn(line, "\n")] = 0;
    char** info = NULL;
    if (afc_get_file_info(afc, line, &info) == AFC_E_SUCCESS)
      ++found;
    afc_dictionary_free(info);
  }
  const double seconds = now() - start;
  fclose(paths);
  afc_client_free(afc);
  idevice_free(dev);
  printf("%.6f %ld\n", seconds, found);
  return rc;
}
