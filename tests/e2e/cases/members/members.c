/* The variables of the members cases, built by make_fixtures.sh. */
typedef unsigned char u8;
typedef u8 byte_t;
struct pid {
  float kp, ki, kd;
};
union raw {
  unsigned int word;
  u8 bytes[4];
};
struct motor {
  int speed;
  struct pid pid;
  /* Unnamed, so a and b are reached directly as members of struct motor. */
  struct {
    short a, b;
  };
  union raw r;
  unsigned flag : 3;
  const volatile byte_t table[2][3];
};
struct motor motor;
struct channel {
  int gain;
  short offset;
} ch[4];
struct packet {
  int length;
  /* Adds no elements to sizeof(struct packet), and packet below has no initialiser to give it any. */
  char data[];
};
struct packet packet;
int grid[2][2][2];
int counter;
int *ptr;
enum mode { OFF, ON } mode;
int main(void) { return counter; }
