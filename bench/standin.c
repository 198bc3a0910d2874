/* SPDX-FileCopyrightText: 2026 northbeam maintainers */
/* SPDX-License-Identifier: MIT */

/* Stands in for the board's /etc/Configure, /sbin/ifconfig and /sbin/route
   in the benchmark: a program that starts and ends silently, so a save's
   figures are the CGI program's own and not a shell's. */
int main(void) { return 0; }
