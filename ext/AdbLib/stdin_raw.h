// Raw terminal input around copies and shells that read the process's standard input.
#pragma once

// Makes standard input raw (one byte per read, no timer), keeping its settings; nothing when it is no terminal.
void stdin_raw_init();
// Puts back the settings stdin_raw_init kept.
void stdin_raw_restore();
// The same, only when in_fd is standard input; the output descriptor needs no change here.
void stdinout_raw_prologue(int in_fd, int out_fd);
void stdinout_raw_epilogue(int in_fd, int out_fd);
