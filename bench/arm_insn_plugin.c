/* A qemu user-mode plugin that counts guest instructions between two functions of the
 * program, per thread: counting starts when a thread runs code of the function named by
 * start=NAME and stops when that thread next runs code of the function named by stop=NAME
 * (symbol names as in the program's symbol table). Each span is one figure; at exit it prints
 *   spans <n>
 *   average <instructions>
 *   worst <instructions>
 *   first <instructions>
 * With once=1 only the first span is counted. With chain=1 every call of the stop function
 * (a run of its entry block) ends a span and starts the next one: the spans are then the
 * intervals between its calls (with start=main and stop=showscreen: main to the first
 * frame, then one span a frame). Each mark=NAME (up to eight) also prints
 *   mark NAME <spans> <worst> <through_first> <worst_after>
 * the number of spans in which the thread ran code of NAME, the dearest of them, the
 * instructions of all spans up to and including the first of them (with chain=1 and
 * start=main: main to the end of that span), and the dearest span after that first one.
 * With each=1 every span also prints, as it ends,
 *   span <index> <instructions> <calls of mark 1> <calls of mark 2> ...
 * (index from 0; calls: entries of the mark's function within the span), so that a script
 * can pick the frames in which given functions ran so many times.
 * With leave=NAME the calls of NAME do not count: from its entry until the thread runs
 * code of its caller again (the function of the block run before the entry), nothing
 * is counted; at exit "left <instructions>" gives what was left out inside spans.
 * Everything a span's thread runs counts, library code included; other threads are not
 * counted. With profile=N it also prints the N functions that ran the most instructions
 * inside the spans (their own instructions; code without a symbol, as in libraries,
 * counts as "?").
 *
 * qemu ships no plugin header here, so the few entry points used are declared below. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
typedef struct qemu_info_t qemu_info_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };

#define EXPORT __attribute__((visibility("default")))
EXPORT int qemu_plugin_version = 1;

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id,
                                           void (*cb)(qemu_plugin_id_t, struct qemu_plugin_tb*));
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb* tb, void (*cb)(unsigned int, void*),
                                          enum qemu_plugin_cb_flags flags, void* userdata);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, void (*cb)(qemu_plugin_id_t, void*),
                                    void* userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
uint64_t qemu_plugin_tb_vaddr(const struct qemu_plugin_tb* tb);
struct qemu_plugin_insn* qemu_plugin_tb_get_insn(const struct qemu_plugin_tb* tb, size_t idx);
const char* qemu_plugin_insn_symbol(const struct qemu_plugin_insn* insn);
void qemu_plugin_outs(const char* string);

enum { kMaxThreads = 1024, kMaxMarks = 8, kStart = 1, kStop = 2, kLeave = 4, kMark0 = 8 };
#define ENTRY0 (kMark0 << kMaxMarks) /* ENTRY0 << k: the block at mark k's entry */

/* Per translated block: its instruction count and its role. Blocks are never freed (qemu
 * keeps no handle we could free them with); there are a few ten thousand at most. */
typedef struct Block {
  uint32_t insns;
  uint32_t role;  // kStart, kStop, kMark0 << k and ENTRY0 << k bits
  const char* symbol;
  uint64_t counted;  // instructions run inside spans
  struct Block* next;
} Block;

typedef struct {
  int counting;
  uint32_t marks;  // kMark0 << k: the span ran code of mark k
  uint32_t calls[kMaxMarks];  // entries of mark k in the span
  uint64_t count;
  const char* last;   // the function of the block run last
  const char* until;  // leave=: counting resumes at this function's code
} Thread;

static const char* start_name;
static const char* stop_name;
static const char* leave_name;
static uint64_t left;
static uint64_t leave_entry;  /* the left function's entry address, 0 until known */
static int once, chain, each;
static int profile;
static const char* mark_names[kMaxMarks];
static int marks;
static uint64_t mark_spans[kMaxMarks], mark_worst[kMaxMarks], mark_through[kMaxMarks],
    mark_after[kMaxMarks];
static uint64_t stop_entry;  /* chain=1: the stop function's entry address, 0 until known */
static uint64_t mark_entry[kMaxMarks];  /* each mark's entry address, 0 until known */
static Block* blocks;
static Thread threads[kMaxThreads];
static uint64_t spans, total, worst, first;
static int done;

static void EndSpan(Thread* t) {
  t->counting = 0;
  if (each) {
    char line[256];
    int n = snprintf(line, sizeof line, "span %llu %llu", (unsigned long long)spans,
                     (unsigned long long)t->count);
    for (int k = 0; k < marks && n < (int)sizeof line - 16; k++)
      n += snprintf(line + n, sizeof line - n, " %u", t->calls[k]);
    snprintf(line + n, sizeof line - n, "\n");
    qemu_plugin_outs(line);
  }
  if (spans == 0) first = t->count;
  spans++;
  total += t->count;
  if (t->count > worst) worst = t->count;
  for (int k = 0; k < marks; k++) {
    if (mark_spans[k] && t->count > mark_after[k]) mark_after[k] = t->count;
    if (!(t->marks & (kMark0 << k))) continue;
    if (!mark_spans[k]) mark_through[k] = total;
    mark_spans[k]++;
    if (t->count > mark_worst[k]) mark_worst[k] = t->count;
  }
  if (once) done = 1;
}

static void OnBlock(unsigned int cpu, void* data) {
  const Block* b = (const Block*)data;
  if (cpu >= kMaxThreads || done) return;
  Thread* t = &threads[cpu];
  const char* caller = t->last;
  t->last = b->symbol;
  if (t->until) {
    if (strcmp(b->symbol, t->until)) {
      if (t->counting) left += b->insns;
      return;
    }
    t->until = NULL;
  }
  if ((b->role & kLeave) && t->counting) {
    t->until = caller;
    left += b->insns;
    return;
  }
  const int restart = chain && (b->role & kStop) && t->counting;
  if ((b->role & kStop) && t->counting) EndSpan(t);
  if (done) return;
  if (((b->role & kStart) || restart) && !t->counting) {
    t->counting = 1;
    t->count = 0;
    t->marks = 0;
    memset(t->calls, 0, sizeof t->calls);
  }
  if (t->counting) {
    t->count += b->insns;
    t->marks |= b->role;
    if (b->role >= ENTRY0)
      for (int k = 0; k < marks; k++) t->calls[k] += (b->role >> k) / ENTRY0 & 1;
    if (profile) ((Block*)data)->counted += b->insns;
  }
}

static void OnTranslate(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
  Block* b = (Block*)calloc(1, sizeof *b);
  if (!b) return;
  b->insns = (uint32_t)qemu_plugin_tb_n_insns(tb);
  const char* sym = b->insns ? qemu_plugin_insn_symbol(qemu_plugin_tb_get_insn(tb, 0)) : NULL;
  b->symbol = sym ? sym : "?";
  if (profile) {
    b->next = blocks;  /* translation is serialised */
    blocks = b;
  }
  if (sym && !strcmp(sym, start_name)) b->role |= kStart;
  if (sym && !strcmp(sym, stop_name)) {
    /* A function is entered before any other of its code runs, so its first block
     * translated starts at its entry. */
    uint64_t at = qemu_plugin_tb_vaddr(tb);
    if (!stop_entry) stop_entry = at;
    if (!chain || at == stop_entry) b->role |= kStop;
  }
  if (sym && leave_name && !strcmp(sym, leave_name)) {
    uint64_t at = qemu_plugin_tb_vaddr(tb);  /* as for the stop function above */
    if (!leave_entry) leave_entry = at;
    if (at == leave_entry) b->role |= kLeave;
  }
  for (int k = 0; sym && k < marks; k++) {
    if (strcmp(sym, mark_names[k])) continue;
    b->role |= kMark0 << k;
    uint64_t at = qemu_plugin_tb_vaddr(tb);
    if (!mark_entry[k]) mark_entry[k] = at;  /* as for the stop function above */
    if (at == mark_entry[k]) b->role |= (uint32_t)ENTRY0 << k;
  }
  qemu_plugin_register_vcpu_tb_exec_cb(tb, OnBlock, QEMU_PLUGIN_CB_NO_REGS, b);
}

static void OnExit(qemu_plugin_id_t id, void* data) {
  char line[256];
  snprintf(line, sizeof line, "spans %llu\naverage %llu\nworst %llu\nfirst %llu\n",
           (unsigned long long)spans, (unsigned long long)(spans ? total / spans : 0),
           (unsigned long long)worst, (unsigned long long)first);
  qemu_plugin_outs(line);
  if (leave_name) {
    snprintf(line, sizeof line, "left %llu\n", (unsigned long long)left);
    qemu_plugin_outs(line);
  }
  for (int k = 0; k < marks; k++) {
    snprintf(line, sizeof line, "mark %s %llu %llu %llu %llu\n", mark_names[k],
             (unsigned long long)mark_spans[k], (unsigned long long)mark_worst[k],
             (unsigned long long)mark_through[k], (unsigned long long)mark_after[k]);
    qemu_plugin_outs(line);
  }
  if (!profile) return;
  /* Totals by symbol, then the largest ones. */
  enum { kMaxSymbols = 8192 };
  static const char* names[kMaxSymbols];
  static uint64_t sums[kMaxSymbols];
  int n = 0;
  for (Block* b = blocks; b; b = b->next) {
    if (!b->counted) continue;
    int k = 0;
    while (k < n && strcmp(names[k], b->symbol)) k++;
    if (k == n) {
      if (n == kMaxSymbols) continue;
      names[n] = b->symbol;
      sums[n++] = 0;
    }
    sums[k] += b->counted;
  }
  for (int shown = 0; shown < profile && n > 0; shown++) {
    int best = 0;
    for (int k = 1; k < n; k++)
      if (sums[k] > sums[best]) best = k;
    if (!sums[best]) break;
    snprintf(line, sizeof line, "self %llu %s\n", (unsigned long long)sums[best], names[best]);
    qemu_plugin_outs(line);
    sums[best] = 0;
  }
}

EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc, char** argv) {
  for (int i = 0; i < argc; i++) {
    if (!strncmp(argv[i], "start=", 6)) start_name = argv[i] + 6;
    else if (!strncmp(argv[i], "stop=", 5)) stop_name = argv[i] + 5;
    else if (!strncmp(argv[i], "leave=", 6)) leave_name = argv[i] + 6;
    else if (!strcmp(argv[i], "once=1")) once = 1;
    else if (!strcmp(argv[i], "chain=1")) chain = 1;
    else if (!strcmp(argv[i], "each=1")) each = 1;
    else if (!strncmp(argv[i], "mark=", 5) && marks < kMaxMarks) mark_names[marks++] = argv[i] + 5;
    else if (!strncmp(argv[i], "profile=", 8)) profile = atoi(argv[i] + 8);
  }
  if (!start_name || !stop_name || !*start_name || !*stop_name) {
    fprintf(stderr, "arm_insn_plugin: start=NAME and stop=NAME are needed\n");
    return -1;
  }
  qemu_plugin_register_vcpu_tb_trans_cb(id, OnTranslate);
  qemu_plugin_register_atexit_cb(id, OnExit, NULL);
  return 0;
}
