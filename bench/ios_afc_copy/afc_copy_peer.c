/* The AFC copy benchmark's peer over libimobiledevice's AFC client: copies a local file to the phone and the
 * phone file back in 1 MiB requests, each way timed from the open to the close (the file system's dirty data written
 * back between them). Prints the two times in seconds. With BACK "-" it only uploads (the second time is 0).
 * Usage: afc_copy_peer UDID LOCAL PHONE_PATH BACK */
#include "common/afc_peer_connect.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define PIECE (1 << 20)

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static int put_file(afc_client_t afc, const char* local, const char* remote) {
  static char buf[PIECE];
  FILE* in = fopen(local, "rb");
  uint64_t handle = 0;
  if (!in)
    return -1;
  int rc = afc_file_open(afc, remote, AFC_FOPEN_WRONLY, &handle);
  size_t got;
  while (rc == 0 && (got = fread(buf, 1, sizeof buf, in)) > 0) {
    uint32_t written = 0;
    rc = afc_file_write(afc, handle, buf, (uint32_t)got, &written);
    if (rc == 0 && written != got)
      rc = -1;
  }
  fclose(in);
  if (handle)
    afc_file_close(afc, handle);
  return rc;
}

static int get_file(afc_client_t afc, const char* remote, const char* local) {
  static char buf[PIECE];
  uint64_t handle = 0;
  if (afc_file_open(afc, remote, AFC_FOPEN_RDONLY, &handle))
    return -1;
  FILE* out = fopen(local, "wb");
  uint32_t got = 0;
  int rc = out ? 0 : -1;
  while (out && (rc = afc_file_read(afc, handle, buf, sizeof buf, &got)) == 0 && got > 0)
    if (fwrite(buf, 1, got, out) != got)
      rc = -1;
  if (out && fclose(out) != 0)
    rc = -1;
  afc_file_close(afc, handle);
  return rc;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s UDID LOCAL PHONE_PATH BACK\n", argv[0]);
    return 2;
  }
  idevice_t dev = NULL;
  afc_client_t afc = afc_peer_connect(argv[1], "afc_copy_peer", &dev);
  if (!afc)
    return 1;
  double start = now();
  int rc = put_file(afc, argv[2], argv[3]);
  const double up = now() - start;
  const int both = strcmp(argv[4], "-") != 0;
  if (both)
    sync(); /* as the benchmark does between its two copies */
  start = now();
  if (rc == 0 && both)
    rc = get_file(afc, argv[3], argv[4]);
  const double down = both ? now() - start : 0.0;
  afc_client_free(afc);
  idevice_free(dev);
  if (rc != 0) {
    fprintf(stderr, "afc_copy_peer: a copy failed (%d)\n", rc);
    return 1;
  }
  printf("%.6f %.6f\n", up, down);
  return 0;
}
