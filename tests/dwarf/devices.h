/* Types and declarations shared by the debug-information fixtures. Without
   the C library's headers, so that every toolchain (also -nostdlib) builds
   them. */
#ifndef DEVICES_H_
#define DEVICES_H_

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef signed short s16;
typedef u16 word_t;   /* a chain of typedefs: word_t -> u16 -> unsigned short */
typedef word_t reg_t; /* and one more step */

struct pid {
  float kp;
  float ki;
  float kd;
  int integral;
};

enum motor_state { kStopped, kRunning, kFault = 7 };

struct motor {
  s16 speed;
  u8 state;
  struct pid pid;               /* a nested structure */
  const volatile reg_t* target; /* a pointer: one line */
  enum motor_state mode;
  u16 currents[3]; /* an array member */
};

/* Declared here, defined in devices.c: the definition's entry refers to
   this declaration. */
extern struct motor motor;
extern volatile u32 tick_count;

#endif
