// SPDX-License-Identifier: MIT
/* strlcpy for procd's sources, which glibc before 2.38 lacks: forced in
 * with -include. It includes nothing itself, so that a source's own
 * _GNU_SOURCE still takes effect. */
static inline unsigned long strlcpy(char *dst, const char *src, unsigned long size)
{
	unsigned long len = __builtin_strlen(src);

	if (size) {
		unsigned long n = len >= size ? size - 1 : len;

		__builtin_memcpy(dst, src, n);
		dst[n] = '\0';
	}
	return len;
}
