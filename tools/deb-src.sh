# The deb-src entry that `apt-get source` needs, taken from the system's own
# apt sources (sourced by tools/setup and by its test):
#   deb_src_present APT_DIR [SKIP_FILE]
#       true when an enabled deb-src entry exists in the files apt reads
#       (APT_DIR/sources.list, APT_DIR/sources.list.d/*.list and *.sources),
#       SKIP_FILE aside;
#   deb_src_entries APT_DIR CODENAME [SKIP_FILE]
#       prints deb-src stanzas (deb822) with the URIs, suites, components and
#       keys of the enabled deb entries of the release CODENAME (its suites:
#       CODENAME, CODENAME-* and CODENAME/*; every suite when CODENAME is
#       empty), so that sources come from the same mirror as the packages.

# The files apt reads, in its order.
deb_src_files() {
  local dir=$1 f
  [ -f "$dir/sources.list" ] && printf '%s\n' "$dir/sources.list"
  for f in "$dir"/sources.list.d/*.list "$dir"/sources.list.d/*.sources; do
    [ -f "$f" ] && printf '%s\n' "$f"
  done
  return 0
}

# One line per enabled entry of one file, fields separated by the byte 037:
#   TYPES URIS SUITES COMPONENTS SIGNED-BY TRUSTED
# (lists blank-separated; Signed-By as it follows the colon, a key block's
# lines joined by the byte 001).
deb_src_parse() {
  local file=$1
  case $file in
    *.sources)
      awk '
        function flush() {
          if (types != "" && tolower(enabled) != "no")
            printf "%s\037%s\037%s\037%s\037%s\037%s\n", types, uris, suites, comps, signed, trusted
          types = uris = suites = comps = signed = trusted = enabled = ""; field = ""
        }
        function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t\r]+$/, "", s); return s }
        /^#/ { next }
        /^[ \t\r]*$/ { flush(); next }
        /^[ \t]/ {
          # A continuation line (a key block in Signed-By, or a long list).
          line = $0; sub(/[\r]+$/, "", line)
          if (field == "signed-by") signed = signed "\001" line
          else if (field == "uris") uris = trim(uris " " trim(line))
          else if (field == "suites") suites = trim(suites " " trim(line))
          else if (field == "components") comps = trim(comps " " trim(line))
          next
        }
        {
          colon = index($0, ":")
          if (!colon) { field = ""; next }
          field = tolower(trim(substr($0, 1, colon - 1)))
          value = trim(substr($0, colon + 1))
          if (field == "types") types = value
          else if (field == "uris") uris = value
          else if (field == "suites") suites = value
          else if (field == "components") comps = value
          else if (field == "signed-by") signed = value == "" ? "" : " " value
          else if (field == "trusted") trusted = value
          else if (field == "enabled") enabled = value
        }
        END { flush() }
      ' "$file"
      ;;
    *)
      awk '
        {
          line = $0; sub(/#.*/, "", line); sub(/\r$/, "", line)
          n = split(line, w, /[ \t]+/)
          i = 1
          while (i <= n && w[i] == "") i++
          if (i > n) next
          type = w[i++]
          if (type != "deb" && type != "deb-src") next
          signed = ""; trusted = ""
          if (substr(w[i], 1, 1) == "[") {
            # Options up to the closing bracket, which may stand alone.
            opts = ""
            while (i <= n) {
              opts = opts " " w[i]
              if (index(w[i], "]")) { i++; break }
              i++
            }
            gsub(/[\[\]]/, " ", opts)
            m = split(opts, o, /[ \t]+/)
            for (k = 1; k <= m; k++) {
              if (o[k] ~ /^signed-by=/) signed = " " substr(o[k], 11)
              else if (o[k] ~ /^trusted=/) trusted = substr(o[k], 9)
            }
          }
          if (i + 1 > n) next
          uri = w[i++]; suite = w[i++]
          comps = ""
          for (; i <= n; i++) if (w[i] != "") comps = comps (comps == "" ? "" : " ") w[i]
          printf "%s\037%s\037%s\037%s\037%s\037%s\n", type, uri, suite, comps, signed, trusted
        }
      ' "$file"
      ;;
  esac
}

deb_src_present() {
  local dir=$1 skip=${2:-} file types rest
  while IFS= read -r file; do
    [ "$file" = "$skip" ] && continue
    while IFS=$'\037' read -r types rest; do
      case " $types " in *" deb-src "*) return 0 ;; esac
    done < <(deb_src_parse "$file")
  done < <(deb_src_files "$dir")
  return 1
}

deb_src_entries() {
  local dir=$1 codename=$2 skip=${3:-} file
  local types uris suites comps signed trusted suite kept first=1
  while IFS= read -r file; do
    [ "$file" = "$skip" ] && continue
    while IFS=$'\037' read -r types uris suites comps signed trusted; do
      case " $types " in *" deb "*) ;; *) continue ;; esac
      kept=
      for suite in $suites; do
        if [ -z "$codename" ] || [ "$suite" = "$codename" ] \
            || [ "${suite#"$codename"-}" != "$suite" ] || [ "${suite#"$codename"/}" != "$suite" ]; then
          kept="${kept:+$kept }$suite"
        fi
      done
      [ -n "$kept" ] && [ -n "$uris" ] || continue
      [ $first = 1 ] || printf '\n'
      first=0
      printf 'Types: deb-src\nURIs: %s\nSuites: %s\n' "$uris" "$kept"
      [ -n "$comps" ] && printf 'Components: %s\n' "$comps"
      [ -n "$signed" ] && printf 'Signed-By:%s\n' "${signed//$'\001'/$'\n'}"
      [ -n "$trusted" ] && printf 'Trusted: %s\n' "$trusted"
    done < <(deb_src_parse "$file")
  done < <(deb_src_files "$dir")
  return 0
}
