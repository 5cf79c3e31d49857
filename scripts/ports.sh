# Port checks of the demo scripts (sourced).

# True when something listens on 127.0.0.1:$1.
port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The first port after $1 that nobody listens on, for the hints.
next_free_port() {
  local p=$1 tries
  for ((tries = 0; tries < 100; tries++)); do
    p=$((p % 65535 + 1))
    port_taken "$p" || break
  done
  echo "$p"
}
