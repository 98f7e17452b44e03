#include "profile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nstring.h"
#include "parse.h"
#include "profile_property.h"

// Longest header line that the section list keeps.
static const int SECTION_NAME_MAX = 1023;

// The whole file, NUL-terminated, in a heap area 32 bytes larger than the file;
// null for a missing or unreadable file. Uses the bytes actually read, which
// may be fewer than the size the seek reported.
static char* read_file(const char* fname, int* len) {
  *len = 0;
  if (!fname) return nullptr;
  FILE* f = fopen(fname, "rb");
  if (!f) return nullptr;
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size < 0 || size > INT_MAX - 64 || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return nullptr;
  }
  char* text = (char*)malloc((size_t)size + 32);
  if (!text) {
    fclose(f);
    return nullptr;
  }
  size_t got = fread(text, 1, (size_t)size, f);
  fclose(f);
  text[got] = 0;
  *len = (int)got;
  return text;
}

// Length of a UTF-8 byte-order mark at the start of `text` (some editors
// write one): 3 or 0. Everything that looks for a line start treats the byte
// after the mark as the file's first, and the writers keep the mark as is.
static int bom_length(const char* text, int len) {
  return len >= 3 && (unsigned char)text[0] == 0xEF && (unsigned char)text[1] == 0xBB &&
                 (unsigned char)text[2] == 0xBF
             ? 3
             : 0;
}

struct section_span {
  int header; // first byte of the header line
  int body;   // first byte of the body
  int end;    // first byte after the body: the next '[' line, or the file's end
};

// Finds `section` as the readers and writers see it. A null or empty section
// is the whole file.
static bool locate_section(char* text, int len, const char* section, section_span* s) {
  int start = bom_length(text, len);
  if (!section || !section[0]) {
    *s = {start, start, len};
    return true;
  }
  char* match = after_hstring(text + start, len - start, '\n', section, 0);
  if (!match) return false;
  int after = (int)(match - text);
  s->header = after - (int)strlen(section);
  char* next = after_string(match, len - after, "\n[", 2);
  s->end = next ? (int)(next - text) - 1 : len;
  char* line = after_newline(match, len - after);
  s->body = line ? (int)(line - text) : len;
  if (s->body > s->end) s->body = s->end;
  return true;
}

int remove_mark_lines(char* buf, int bn) {
  int n = 0;
  bool skip = false;
  char prev = '\n'; // the original byte before i; a line starts at index 0
  for (int i = 0; i < bn; i++) {
    char c = buf[i];
    if (c == '#' && prev == '\n') {
      skip = true;
    } else if (c == '#' && i + 1 < bn && buf[i + 1] == '#') {
      // A trailing comment: the pair becomes the line end, the rest is dropped.
      buf[n++] = '\n';
      skip = true;
      i++;
      c = '#';
    } else if (skip) {
      if (c == '\n') skip = false;
    } else {
      buf[n++] = c;
    }
    prev = c;
  }
  if (n < bn) buf[n] = 0;
  return n;
}

int get_profile_section_buf(const char* fname, const char* section, char* buf, int bn, int clear_mark) {
  if (buf && bn > 0) buf[0] = 0;
  int len;
  char* text = read_file(fname, &len);
  if (!text) return 0;
  section_span s;
  int body = 0;
  if (locate_section(text, len, section, &s)) {
    body = s.end - s.body;
    if (buf && bn > body) {
      memcpy(buf, text + s.body, (size_t)body);
      buf[body] = 0;
      if (clear_mark) body = remove_mark_lines(buf, body);
    }
  }
  free(text);
  return body;
}

int get_profile_section_copy(const char* fname, const char* section, char** body, int* len, int clear_mark) {
  *body = nullptr;
  *len = 0;
  int n;
  char* text = read_file(fname, &n);
  if (!text) return PROFILE_NO_FILE;
  section_span s;
  if (!locate_section(text, n, section, &s)) {
    free(text);
    return PROFILE_NO_SECTION;
  }
  // The body moves to the front of the file's own area, which keeps it
  // NUL-terminated: one read, one allocation.
  int size = s.end - s.body;
  memmove(text, text + s.body, (size_t)size);
  text[size] = 0;
  if (clear_mark) size = remove_mark_lines(text, size);
  *body = text;
  *len = size;
  return PROFILE_FOUND;
}

// Value of `field` in the NUL-terminated `buf`, copied into `value` when
// `value_max` is negative (unbounded) or the value fits with its NUL.
static int property_copy(const char* field, char* value, const char* buf, int bn, const char* mark, int value_max) {
  profile_property* f = profile_property_open_buff(buf, bn, mark);
  const char* found = profile_property_value(f, field);
  int len = 0;
  if (found) {
    len = (int)strlen(found);
    if (value_max < 0 || len < value_max) {
      memcpy(value, found, (size_t)len + 1);
    } else {
      len = 0;
    }
  }
  profile_property_close(f);
  return len;
}

static int profile_value(const char* fname, const char* section, const char* field, char* value, int value_max) {
  if (!value || value_max == 0) return 0;
  value[0] = 0;
  int size = get_profile_section_buf(fname, section, nullptr, 0, 1);
  if (size <= 0) return 0;
  char* work = (char*)malloc((size_t)size + 2);
  if (!work) return 0;
  int len = get_profile_section_buf(fname, section, work, size + 2, 1);
  int result = 0;
  // A file that grew between the two reads is not copied; it reads as empty.
  if (len > 0 && len < size + 2) result = property_copy(field, value, work, len, "=\n", value_max);
  free(work);
  return result;
}

void get_profile_value(const char* fname, const char* section, const char* field, char* value) {
  profile_value(fname, section, field, value, -1);
}

int get_profile_value_max(const char* fname, const char* section, const char* field, char* value, int value_max) {
  if (value_max <= 0) return 0;
  return profile_value(fname, section, field, value, value_max);
}

void get_property(const char* field, char* value, const char* buf, const char* mark) {
  if (!value) return;
  value[0] = 0;
  if (buf) property_copy(field, value, buf, (int)strlen(buf), mark, -1);
}

int get_property_max(const char* field, char* value, const char* buf, const char* mark, int value_max) {
  if (!value || value_max <= 0) return 0;
  value[0] = 0;
  if (!buf) return 0;
  return property_copy(field, value, buf, (int)strlen(buf), mark, value_max);
}

// Replaces `fname` with the `count` pieces, all or nothing: they go to a new
// file in the same directory, which is flushed to disk and then renamed over
// the old one, so a full disk or any other failure leaves the old file whole
// (and no temporary file behind). The new file keeps the old one's mode and,
// where allowed, its owner; a new file gets the usual mode under the umask.
// A symbolic link is followed and its target replaced, not the link.
// Returns 1 once the new content is in place, 0 otherwise.
struct piece {
  const char* p;
  size_t n;
};

static int replace_file(const char* fname, const piece* pieces, int count) {
  char* target = nullptr;
  struct stat old;
  bool existed = lstat(fname, &old) == 0;
  if (existed && S_ISLNK(old.st_mode)) {
    target = realpath(fname, nullptr);
    if (!target) return 0;
    existed = stat(target, &old) == 0;
  }
  const char* path = target ? target : fname;
  size_t plen = strlen(path);
  char* temp = (char*)malloc(plen + 32);
  if (!temp) {
    free(target);
    return 0;
  }
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
    snprintf(temp, plen + 32, "%s.new%ld.%d", path, (long)getpid(), attempt);
    fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  bool ok = fd >= 0;
  if (ok && existed) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0) { /* not ours to give away: keep our own */ }
    ok = fchmod(fd, old.st_mode & 07777) == 0;
  }
  for (int i = 0; ok && i < count; i++) {
    const char* p = pieces[i].p;
    size_t n = pieces[i].n;
    while (ok && n > 0) {
      ssize_t w = write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) {
        p += w;
        n -= (size_t)w;
      }
    }
  }
  // A full disk may only show at the flush or the close.
  if (ok) ok = fsync(fd) == 0;
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok) ok = rename(temp, path) == 0;
  if (!ok && fd >= 0) unlink(temp);
  free(temp);
  free(target);
  return ok ? 1 : 0;
}

int set_profile_section_buf(const char* fname, const char* section, char* buf, int bn) {
  if (!fname || !section || !section[0]) return 0;
  if (!buf || bn < 0) bn = 0;
  if (bn > 0 && buf[bn - 1] != '\n') {
    buf[bn++] = '\n';
    buf[bn] = 0;
  }
  bool deleting = bn == 0;
  size_t section_len = strlen(section);

  int len;
  char* text = read_file(fname, &len);
  if (!text) {
    if (deleting) return 1;
    // A file that is there but cannot be read is not replaced by one section.
    struct stat st;
    if (stat(fname, &st) == 0) return 0;
    // A new file begins with an empty line.
    const piece created[] = {{"\r\n", 2}, {section, section_len}, {"\r\n", 2}, {buf, (size_t)bn}, {"[]\r\n", 4}};
    return replace_file(fname, created, 5);
  }

  int from, to; // the old section's span, replaced by the new one
  section_span s;
  if (locate_section(text, len, section, &s)) {
    from = s.header;
    to = s.end;
  } else {
    if (deleting) {
      free(text);
      return 1;
    }
    int start = bom_length(text, len);
    char* marker = after_hstring(text + start, len - start, '\n', "[]", 2);
    from = to = marker ? (int)(marker - text) - 2 : len;
  }

  // A header must start a line: added after a last line without its line
  // end, it would otherwise be glued onto that line and never be found.
  bool new_line = !deleting && from > bom_length(text, len) && text[from - 1] != '\n';
  piece out[6];
  int count = 0;
  out[count++] = {text, (size_t)from};
  if (new_line) out[count++] = {"\r\n", 2};
  if (!deleting) {
    out[count++] = {section, section_len};
    out[count++] = {"\r\n", 2};
    out[count++] = {buf, (size_t)bn};
  }
  if (to < len) {
    out[count++] = {text + to, (size_t)(len - to)};
  } else {
    out[count++] = {"[]\r\n", 4};
  }
  int ok = replace_file(fname, out, count);
  free(text);
  return ok;
}

int set_profile_section(const char* fname, const char* section, char* buf) {
  return set_profile_section_buf(fname, section, buf, buf ? (int)strlen(buf) : 0);
}

// Appends "name=value\r\n" at `n` of `out`; returns the new length.
static int append_record(char* out, int n, const char* name, const char* value) {
  size_t nl = strlen(name), vl = strlen(value);
  memcpy(out + n, name, nl);
  n += (int)nl;
  out[n++] = '=';
  memcpy(out + n, value, vl);
  n += (int)vl;
  out[n++] = '\r';
  out[n++] = '\n';
  return n;
}

int set_profile_value(const char* fname, const char* section, const char* field, const char* value) {
  if (!field || !field[0]) return 0;
  if (value && !value[0]) value = nullptr;
  size_t extra = strlen(field) + (value ? strlen(value) : 0) + 8;

  int size = get_profile_section_buf(fname, section, nullptr, 0, 0);
  if (size <= 0) {
    if (!value) return 1;
    char* body = (char*)malloc(extra);
    if (!body) return 0;
    int n = append_record(body, 0, field, value);
    body[n++] = '\r';
    body[n++] = '\n';
    body[n] = 0;
    int ok = set_profile_section_buf(fname, section, body, n);
    free(body);
    return ok;
  }

  char* work = (char*)malloc((size_t)size + 2);
  if (!work) return 0;
  int len = get_profile_section_buf(fname, section, work, size + 2, 1);
  if (len >= size + 2) { // the file grew meanwhile and nothing was copied:
    free(work);          // rewriting from an empty body would lose its values
    return 0;
  }
  profile_property* f = profile_property_open_buff(work, len, "=\n");
  free(work);

  size_t room = extra;
  for (int i = 0; i < f->count; i++) room += strlen(f->names[i]) + strlen(f->value[i]) + 3;
  char* body = (char*)malloc(room);
  if (!body) {
    profile_property_close(f);
    return 0;
  }
  int n = 0;
  bool seen = false;
  for (int i = 0; i < f->count; i++) {
    if (strcmp(f->names[i], field) != 0) {
      n = append_record(body, n, f->names[i], f->value[i]);
    } else if (!seen) {
      seen = true;
      if (value) n = append_record(body, n, field, value);
    }
  }
  if (!seen && value) n = append_record(body, n, field, value);
  profile_property_close(f);

  int ok;
  if (n == 0) {
    ok = set_profile_section_buf(fname, section, nullptr, 0);
  } else {
    body[n++] = '\r';
    body[n++] = '\n';
    body[n] = 0;
    ok = set_profile_section_buf(fname, section, body, n);
  }
  free(body);
  return ok;
}

int set_profile_value_int(const char* fname, const char* section, const char* field, int value) {
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  return set_profile_value(fname, section, field, text);
}

// Start of the line after the one at `i`, or `len`.
static int next_line(const char* text, int len, int i) {
  int nl = lookup_newline(text + i, len - i);
  return nl < 0 ? len : i + nl + 1;
}

// True for a header line at `line` as the section list counts it.
static bool is_listed_header(const char* line, const char* mask) {
  if (line[0] != '[' || line[1] == ']') return false;
  return !mask || strncmp(line, mask, strlen(mask)) == 0;
}

int get_profile_section_list(const char* fname, const char* mask, char* buf, int bn) {
  if (buf && bn > 0) buf[0] = 0;
  int len;
  char* text = read_file(fname, &len);
  if (!text) return 0;
  // Both passes cut a header at SECTION_NAME_MAX characters, so the size the
  // first reports is exactly what the second copies.
  int start = bom_length(text, len);
  int total = 0;
  for (int i = start; i < len; i = next_line(text, len, i)) {
    if (!is_listed_header(text + i, mask)) continue;
    int n = nstrlen(text + i);
    total += (n < SECTION_NAME_MAX ? n : SECTION_NAME_MAX) + 1;
  }
  if (buf && bn >= total) {
    int out = 0;
    for (int i = start; i < len; i = next_line(text, len, i)) {
      if (!is_listed_header(text + i, mask)) continue;
      int copied = nstrcpy(buf + out, text + i, SECTION_NAME_MAX + 1);
      out += (copied > SECTION_NAME_MAX ? SECTION_NAME_MAX : copied) + 1;
    }
  }
  free(text);
  return total;
}

int lines_set_field_value(char* buf, int bsize, const char* field, const char* value) {
  if (!buf || !field || bsize < 0) return bsize;
  if (value && !value[0]) value = nullptr;
  int flen = (int)strlen(field);
  int line = -1;
  for (int i = 0; i < bsize;) {
    if (i + flen < bsize && memcmp(buf + i, field, (size_t)flen) == 0 && buf[i + flen] == ':') {
      line = i;
      break;
    }
    int nl = lookup_newline(buf + i, bsize - i);
    if (nl < 0) break;
    i += nl + 1;
  }
  if (line < 0) {
    if (!value) return bsize;
    return bsize + sprintf(buf + bsize, "%s:%s\n", field, value);
  }
  int start = line + flen + 1; // the old value
  int nl = lookup_newline(buf + start, bsize - start);
  int end = nl < 0 ? bsize : start + nl;
  if (!value) {
    int next = nl < 0 ? bsize : end + 1;
    memmove(buf + line, buf + next, (size_t)(bsize - next) + 1); // with the NUL
    return bsize - (next - line);
  }
  if (end > start && buf[end - 1] == '\r') end--;
  int vlen = (int)strlen(value);
  memmove(buf + start + vlen, buf + end, (size_t)(bsize - end) + 1); // with the NUL
  memcpy(buf + start, value, (size_t)vlen);
  return bsize + vlen - (end - start);
}
