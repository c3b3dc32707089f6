--  Records and arrays as GNAT lays them out: packed arrays of bits,
--  variant records, arrays of enumerations' values.
package Fixtures is
   type Bits is array (1 .. 10) of Boolean;
   pragma Pack (Bits);
   Flags : Bits := (others => False);
   pragma Export (C, Flags, "flags");

   type Nibble is mod 16;
   type Nibbles is array (0 .. 5) of Nibble;
   pragma Pack (Nibbles);
   Levels : Nibbles := (others => 0);
   pragma Export (C, Levels, "levels");

   type Words is array (1 .. 3) of Integer;
   Table : Words := (others => 0);
   pragma Export (C, Table, "table");

   type Matrix is array (1 .. 2, 1 .. 3) of Short_Integer;
   Grid : Matrix := (others => (others => 0));
   pragma Export (C, Grid, "grid");

   type Reading (Valid : Boolean := False) is record
      Sequence : Short_Integer;
      case Valid is
         when True => Value : Integer;
         when False => Error : Character;
      end case;
   end record;
   Last : Reading;
   pragma Export (C, Last, "last");
end Fixtures;
