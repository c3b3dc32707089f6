/* A firmware image in miniature: global variables of each size, one that
   remove.def leaves out, and a static one that no list shows. */
short counter;
unsigned char flags;
int total = 1;
int samples[8];
char scratch[16];
static int hidden;

int main(void) {
  for (int i = 0; i < 8; ++i) samples[i] = i + hidden;
  scratch[0] = (char)flags;
  counter = (short)(samples[7] + scratch[0]);
  return total - 1;
}
