/* The one definition of a structure that fixtures.c only declares. */
struct opaque {
  int hidden;
};
struct opaque opaque_thing;
