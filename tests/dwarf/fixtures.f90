! Arrays as gfortran lays them out: column by column, indices from 1.
module fixtures
  implicit none
  type :: channel
    integer(kind=2) :: gain
    integer(kind=1) :: levels(3)
  end type channel
  integer(kind=4) :: grid(2, 3)
  integer(kind=2) :: cube(2, 2, 2)
  real(kind=4) :: samples(4)
  integer(kind=1) :: offsets(-1:1, 0:1)
  type(channel) :: channels(2)
  integer(kind=4) :: counter
end module fixtures

program main
  use fixtures
  grid = 1
  cube = 2
  samples = 0.0
  offsets = 0
  channels(1)%gain = 3
  counter = 4
end program main
