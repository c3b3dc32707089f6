/* An array declared without its bound, as a header declares it: the
   definition's debug information names this declaration, whose type has
   no bound, and has the type with the bound itself. */
extern int table[];
extern short pairs[][2];
