# The version of a build, read from CHANGELOG.md, which is the one place
# where a release is made: a release is the commit whose top section gets
# its number and date.
#
# CHANGELOG.md's sections, newest first (Keep a Changelog):
#
#   ## [Unreleased]                  changes since the last release (optional)
#   ### Added | Changed | Deprecated | Removed | Fixed | Security
#   ## [MAJOR.MINOR.PATCH] - YYYY-MM-DD
#
# Sets:
#   VARLOOM_RELEASE_VERSION  the newest numbered section: the version that the
#                            executable's banner and version information show
#   VARLOOM_RELEASE_EPOCH    that section's date, 00:00 UTC, in seconds
#   VARLOOM_PACKAGE_VERSION  the build's version: the release's own, or while
#                            an "Unreleased" section is on top, the next one by
#                            semantic versioning with the mark "-dev": a
#                            "Removed" subsection bumps the major number, an
#                            "Added" or "Deprecated" one the minor number, and
#                            anything else the patch number (1.1.0 with only
#                            fixes: 1.1.1-dev)
#   VARLOOM_DEBIAN_VERSION   the same for Debian, where "~dev" sorts a
#                            pre-release before its release (1.1.1~dev)
#   VARLOOM_UNRELEASED       TRUE while the top section is "Unreleased"
# A CHANGELOG.md without a numbered section stops the configuration.
function(varloom_version_from_changelog changelog)
  file(STRINGS ${changelog} headings REGEX "^#+ ")
  set(unreleased FALSE)
  set(seen_section FALSE)
  set(bump patch)
  set(release)
  foreach(line IN LISTS headings)
    if(line MATCHES "^## \\[Unreleased\\]")
      if(seen_section)
        message(FATAL_ERROR "${changelog}: \"Unreleased\" is not the top section")
      endif()
      set(unreleased TRUE)
    elseif(line MATCHES "^## \\[([0-9]+)\\.([0-9]+)\\.([0-9]+)\\] - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
      set(release ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3})
      set(major ${CMAKE_MATCH_1})
      set(minor ${CMAKE_MATCH_2})
      set(patch ${CMAKE_MATCH_3})
      set(year ${CMAKE_MATCH_4})
      set(month ${CMAKE_MATCH_5})
      set(day ${CMAKE_MATCH_6})
      break()
    elseif(line MATCHES "^## ")
      message(FATAL_ERROR "${changelog}: a section heading that is neither \"## [Unreleased]\" "
                          "nor \"## [X.Y.Z] - YYYY-MM-DD\": ${line}")
    elseif(unreleased AND line MATCHES "^### Removed")
      set(bump major)
    elseif(unreleased AND line MATCHES "^### (Added|Deprecated)" AND NOT bump STREQUAL "major")
      set(bump minor)
    endif()
    if(line MATCHES "^## ")
      set(seen_section TRUE)
    endif()
  endforeach()
  if(NOT release)
    message(FATAL_ERROR "${changelog} has no section \"## [X.Y.Z] - YYYY-MM-DD\"")
  endif()

  # Days since 1970-01-01 of the release's date (the civil calendar's
  # days-from-civil formula, years counted from March).
  set(y ${year})
  if(month LESS_EQUAL 2)
    math(EXPR y "${year} - 1")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR mp "(${month} + 9) % 12")
  math(EXPR doy "(153 * ${mp} + 2) / 5 + ${day} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR days "${era} * 146097 + ${doe} - 719468")
  math(EXPR epoch "${days} * 86400")

  set(version ${release})
  set(debian ${release})
  if(unreleased)
    if(bump STREQUAL "major")
      math(EXPR major "${major} + 1")
      set(minor 0)
      set(patch 0)
    elseif(bump STREQUAL "minor")
      math(EXPR minor "${minor} + 1")
      set(patch 0)
    else()
      math(EXPR patch "${patch} + 1")
    endif()
    set(version ${major}.${minor}.${patch}-dev)
    set(debian ${major}.${minor}.${patch}~dev)
  endif()
  set(VARLOOM_RELEASE_VERSION ${release} PARENT_SCOPE)
  set(VARLOOM_RELEASE_EPOCH ${epoch} PARENT_SCOPE)
  set(VARLOOM_PACKAGE_VERSION ${version} PARENT_SCOPE)
  set(VARLOOM_DEBIAN_VERSION ${debian} PARENT_SCOPE)
  set(VARLOOM_UNRELEASED ${unreleased} PARENT_SCOPE)
endfunction()
