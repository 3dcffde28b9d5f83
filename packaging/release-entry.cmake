# The release entry every package carries (the Debian changelog, the AppStream release, the
# manual page's header): the project's version, the date of the build's sources and the notes
# of packaging/release-notes.txt. string(TIMESTAMP) takes SOURCE_DATE_EPOCH when it is set, as
# the release and the Debian build set it to the last commit's time.
include_guard(GLOBAL)

string(TIMESTAMP TESK_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP TESK_RELEASE_MONTH "%B %Y" UTC)
string(TIMESTAMP TESK_RELEASE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/release-notes.txt notes REGEX "^[^#]")
if(NOT notes)
  message(FATAL_ERROR "packaging/release-notes.txt says nothing of this release")
endif()
set(TESK_RELEASE_NOTES_XML "")
set(TESK_RELEASE_NOTES_DEB "")
foreach(note IN LISTS notes)
  string(LENGTH "${note}" length)
  if(length GREATER 76)
    message(FATAL_ERROR "packaging/release-notes.txt: a line of ${length} characters; the changelog takes 76: ${note}")
  endif()
  string(REPLACE "&" "&amp;" note_xml "${note}")
  string(REPLACE "<" "&lt;" note_xml "${note_xml}")
  string(REPLACE ">" "&gt;" note_xml "${note_xml}")
  string(APPEND TESK_RELEASE_NOTES_XML "        <p>${note_xml}</p>\n")
  string(APPEND TESK_RELEASE_NOTES_DEB "  * ${note}\n")
endforeach()
string(STRIP "${TESK_RELEASE_NOTES_XML}" TESK_RELEASE_NOTES_XML)
string(STRIP "${TESK_RELEASE_NOTES_DEB}" TESK_RELEASE_NOTES_DEB)
string(PREPEND TESK_RELEASE_NOTES_DEB "  ")
