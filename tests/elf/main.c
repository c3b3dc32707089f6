/* Links globals.c into a program. */
int g_extern = 3;
int g_function(void);
int main(void) { return g_function() == 0; }
