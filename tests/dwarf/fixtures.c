/* Variables of every shape that debug information can expand into members
   and elements, for the cross-check against an independent reader. */
#include "devices.h"

/* Unions, unnamed members and bit-fields. */
union value {
  u32 word;
  u16 halves[2];
  u8 bytes[4];
  float real;
};

struct channel {
  u16 gain;
  s16 offset;
  union value last;
  struct {          /* an unnamed structure: its members without a part */
    u8 lo;
    u8 hi;
  };
  union {           /* an unnamed union */
    u32 raw;
    float scaled;
  };
  unsigned ready : 1;  /* bit-fields are left out */
  unsigned error : 3;
  u8 tail;
};

struct only_bits {
  unsigned a : 4;
  unsigned b : 4;
};

struct holds_bits {
  u8 before;
  struct {
    unsigned x : 2;
    unsigned y : 6;
  };                /* unnamed, with nothing to list: no line */
  u16 after;
};

struct empty {};      /* nothing to list: one line for itself */

struct with_empty {
  struct empty nothing;
  u32 after;
};

/* A flexible array member: listed whole, with the size of its place. */
struct packet {
  u16 length;
  u16 kind;
  u8 payload[];
};

/* A structure only declared: listed whole. */
struct opaque;
extern struct opaque opaque_thing;

typedef int row_t[3];
typedef row_t grid_t[2];
typedef const struct pid cpid_t;
typedef volatile cpid_t vcpid_t;

struct channel channels[4];           /* an array of structures */
struct channel one_channel;
int matrix[2][3];                     /* two dimensions */
u8 cube[2][2][2];                     /* three */
row_t rows[2];                        /* dimensions through a typedef */
grid_t grid;                          /* all of them through typedefs */
int many[17];                         /* more than M (16): whole */
int just_enough[16];                  /* exactly M */
u16 squares[4][4];                    /* 16 elements, in two dimensions */
u16 too_many_squares[4][5];           /* 20: whole */
struct pid pids[2][2];
int zero_length[0];
struct only_bits bits;
struct holds_bits held;
struct empty nothing_at_all;
struct with_empty after_empty;
struct packet packet = {2, 1, {9, 9}};
const volatile u32 status_word = 3;   /* qualifiers over a typedef */
vcpid_t tuning = {0.5f, 0.25f, 0.125f, 0};
reg_t control;                        /* a typedef chain to a base type */
enum motor_state state = kRunning;
u8 *cursor;
struct motor *active_motor = &motor;
void (*handler)(void);
char text[6] = "hello";
long long big_counter;
double ratio;
__attribute__((weak)) struct pid weak_pid = {1, 1, 1, 1};
static struct pid static_pid;           /* local: not in the list */
struct pid *use_static(void) { return &static_pid; }
extern struct pid pid_alias __attribute__((alias("weak_pid")));

/* Nesting: a structure in a structure in an array in a structure. */
struct inner { u8 flag; u16 pair[2]; };
struct middle { struct inner in[2]; u32 id; };
struct outer { struct middle mid; struct middle more[2]; } nested;

int main(void) {
  static int calls;                       /* a static local: not listed */
  ++calls;
  return calls + (int)tick_count + motor.speed + (int)(long)&opaque_thing;
}
