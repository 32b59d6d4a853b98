/* The media streaming benchmark's peer: a small HTTP server on 127.0.0.1 that answers each GET with up to 10 MiB of
 * one phone file from the request's Range start, read through libimobiledevice's AFC client in 1 MiB requests and
 * sent as read. One connection at a time, kept alive. Prints "READY" once it listens; runs until it is ended.
 * Usage: media_stream_peer UDID PORT PHONE_PATH */
#include "common/afc_peer_connect.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#define PIECE (1 << 20)
#define WINDOW (10 << 20)
#define HEAD_MAX 16384

static int send_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0)
      return -1;
    data += sent;
    size -= (size_t)sent;
  }
  return 0;
}

/* The size of the phone file from its "st_size", or -1. */
static long long file_size(afc_client_t afc, const char* path) {
  char** info = NULL;
  long long size = -1;
  if (afc_get_file_info(afc, path, &info) != AFC_E_SUCCESS || !info)
    return -1;
  for (int i = 0; info[i] && info[i + 1]; i += 2)
    if (strcmp(info[i], "st_size") == 0)
      size = atoll(info[i + 1]);
  afc_dictionary_free(info);
  return size;
}

/* Answers one request from the start; -1 when the connection is to close. */
static int answer(int fd, afc_client_t afc, uint64_t handle, long long size, long long start) {
  static char buf[PIECE];
  char head[256];
  if (start >= size) {
    int n = snprintf(head, sizeof head, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n");
    return send_all(fd, head, (size_t)n);
  }
  long long length = size - start < WINDOW ? size - start : WINDOW;
  int n = snprintf(head, sizeof head,
                   "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Length: %lld\r\n"
                   "Content-Range: bytes %lld-%lld/%lld\r\n\r\n",
                   length, start, start + length - 1, size);
  if (send_all(fd, head, (size_t)n) || afc_file_seek(afc, handle, start, SEEK_SET) != AFC_E_SUCCESS)
    return -1;
  while (length > 0) {
    uint32_t got = 0;
    uint32_t want = length < PIECE ? (uint32_t)length : PIECE;
    if (afc_file_read(afc, handle, buf, want, &got) != AFC_E_SUCCESS || got == 0 || send_all(fd, buf, got))
      return -1;
    length -= got;
  }
  return 0;
}

static void serve(int fd, afc_client_t afc, uint64_t handle, long long size) {
  char in[HEAD_MAX + 1];
  size_t have = 0;
  for (;;) {
    char* end;
    in[have] = '\0';
    while (!(end = strstr(in, "\r\n\r\n"))) {
      if (have == HEAD_MAX)
        return;
      ssize_t got = recv(fd, in + have, HEAD_MAX - have, 0);
      if (got <= 0)
        return;
      have += (size_t)got;
      in[have] = '\0';
    }
    *end = '\0';
    const char* range = strstr(in, "Range: bytes=");
    long long start = range ? atoll(range + strlen("Range: bytes=")) : 0;
    if (answer(fd, afc, handle, size, start))
      return;
    size_t used = (size_t)(end + 4 - in);
    memmove(in, in + used, have - used);
    have -= used;
  }
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s UDID PORT PHONE_PATH\n", argv[0]);
    return 2;
  }
  idevice_t dev = NULL;
  afc_client_t afc = afc_peer_connect(argv[1], "media_stream_peer", &dev);
  uint64_t handle = 0;
  long long size = afc ? file_size(afc, argv[3]) : -1;
  if (size < 0 || afc_file_open(afc, argv[3], AFC_FOPEN_RDONLY, &handle) != AFC_E_SUCCESS) {
    fprintf(stderr, "media_stream_peer: the phone file does not open\n");
    return 1;
  }
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons((uint16_t)atoi(argv[2]));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(listener, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(listener, 8) != 0) {
    fprintf(stderr, "media_stream_peer: cannot listen\n");
    return 1;
  }
  printf("READY\n");
  fflush(stdout);
  for (;;) {
    int fd = accept(listener, NULL, NULL);
    if (fd < 0)
      continue;
    serve(fd, afc, handle, size);
    close(fd);
  }
}
