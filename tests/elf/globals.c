/* Symbols of every kind, for the ELF reader's cross-check with readelf. */
char g_byte = 1;
short g_half = 2;
int g_word = 4;
long long g_double_word = 8;
char g_three[3] = {1, 2, 3};
char g_zero_size[0];
int g_bss;
const char g_text[] = "read-only data";
static int s_file_local = 5;
__attribute__((weak)) int g_weak = 7;
__attribute__((common)) int g_common;
extern int g_extern;
static void s_helper(void) {}

int g_function(void) {
  static int s_function_local;
  s_helper();
  return g_extern + s_file_local + s_function_local++;
}
