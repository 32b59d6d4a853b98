# Fails unless libVestrel exports exactly the server's constructor, destructor and SendData, and libKelvoro none of it.
find_program(NM nm REQUIRED)
function(server_exports library out)
  execute_process(COMMAND ${NM} -D -C --defined-only ${library} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${library}")
  endif()
  # The server's own names: its classes' members, their vtables and type data, and the kit.
  set(own "CTavroHttpServer|HttpServerInfo|HttpServerListen")
  string(REGEX MATCHALL "((vtable|typeinfo|typeinfo name) for (${own})|(${own})::|mg_|Mg[A-Z])[^\n]*"
    found "${symbols}")
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

server_exports(${KELVORO} kelvoro)
if(kelvoro)
  message(FATAL_ERROR "libKelvoro exports server symbols: ${kelvoro}")
endif()
server_exports(${VESTREL} vestrel)
set(expected "CTavroHttpServer::CTavroHttpServer()" "CTavroHttpServer::~CTavroHttpServer()"
    "HttpServerInfo::SendData(void const*, int)")
if(NOT vestrel STREQUAL expected)
  message(FATAL_ERROR "libVestrel server exports differ: ${vestrel}")
endif()
