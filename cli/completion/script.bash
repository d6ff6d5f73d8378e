# SPDX-License-Identifier: MIT
# bash completion for @NAME@; "@NAME@ completion bash --help" says how to
# load it, and doc/completion.md in the source tree says more.

# Without bash-completion: bash splits "--version=abc" into "--version", "="
# and "abc" (the same for ":"); these are glued back into one word here.
__@ID@_words() {
    words=()
    local i piece glue=0
    for ((i = 0; i <= COMP_CWORD; i++)); do
        piece=${COMP_WORDS[i]}
        if ((i > 0)) && { ((glue)) || [[ $piece =~ ^[=:]+$ ]]; }; then
            words[${#words[@]}-1]+=$piece
        else
            words+=("$piece")
        fi
        glue=0
        [[ $piece =~ ^[=:]+$ ]] && glue=1
    done
    cword=$((${#words[@]} - 1))
    cur=${words[cword]}
}

# The text of a $'...' quote, $1 being what stands between its quotes, added
# to REPLY with its backslash escapes read; a NUL ends the text, as it does
# in bash. Only printf's escapes make the characters, from digits checked
# first: nothing is expanded or run.
__@ID@_ansi_text() {
    local text=$1 rest char code hex
    local -i i used
    local -A most=([x]=2 [u]=4 [U]=8)
    for ((i = 0; i < ${#text}; i++)); do
        char=${text:i:1}
        if [[ $char == "\\" ]]; then
            rest=${text:i+1}
            used=1
            case ${rest:0:1} in
                a) char=$'\a' ;;
                b) char=$'\b' ;;
                [eE]) char=$'\e' ;;
                f) char=$'\f' ;;
                n) char=$'\n' ;;
                r) char=$'\r' ;;
                t) char=$'\t' ;;
                v) char=$'\v' ;;
                [\\\'\"?]) char=${rest:0:1} ;;
                [0-7])
                    [[ $rest =~ ^[0-7]{1,3} ]]
                    used=${#BASH_REMATCH[0]}
                    printf -v char '%b' "\\0${BASH_REMATCH[0]}"
                    ;;
                [xuU])
                    if [[ $rest =~ ^${rest:0:1}[0-9A-Fa-f]{1,${most[${rest:0:1}]}} ]]; then
                        used=${#BASH_REMATCH[0]}
                        printf -v char '%b' "\\${BASH_REMATCH[0]}"
                    else
                        char=\\${rest:0:1}
                    fi
                    ;;
                c)
                    if ((${#rest} < 2)); then
                        char=\\c
                    else
                        # A control backslash may be written \c\\ as well as \c\.
                        used=2
                        [[ ${rest:1:2} == "\\\\" ]] && used=3
                        if [[ ${rest:1:1} == '?' ]]; then
                            char=$'\x7f'
                        else
                            printf -v code '%d' "'${rest:1:1}"
                            printf -v hex '%x' $((code & 31))
                            printf -v char '%b' "\\x$hex"
                        fi
                    fi
                    ;;
                *) char=\\${rest:0:1} ;;
            esac
            ((i += used))
            [[ -n $char ]] || return 0
        fi
        REPLY+=$char
    done
}

# A word as typed, into the word the command would get: its quotes and
# backslashes taken away, the escapes of $'...' read and $"..." taken for
# "...", and nothing expanded or run ("$" and "`" stay as they are). A quote
# still open at the cursor ends with the word; it is left in `opened` ("'",
# '"' or "$'"), and what stands before it in `head` (both of the caller).
__@ID@_dequote() {
    local word=$1 c text quote=''
    local -i i
    REPLY=
    head=
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=; else REPLY+=$c; fi
        elif [[ $quote == '"' ]]; then
            if [[ $c == '"' ]]; then
                quote=
            elif [[ $c == "\\" && ${word:i+1:1} == [\$\`\"\\] ]]; then
                REPLY+=${word:i+1:1}
                i+=1
            else
                REPLY+=$c
            fi
        elif [[ $c == '$' && ${word:i+1:1} == "'" ]]; then
            # $'...' runs to the first quote that no backslash escapes, and
            # only then are its escapes read.
            head=$REPLY
            text=
            for ((i += 2; i < ${#word}; i++)); do
                c=${word:i:1}
                [[ $c == "'" ]] && break
                if [[ $c == "\\" ]]; then
                    text+=$c
                    i+=1
                    c=${word:i:1}
                fi
                text+=$c
            done
            ((i < ${#word})) || quote="\$'"
            __@ID@_ansi_text "$text"
        elif [[ $c == '$' && ${word:i+1:1} == '"' ]]; then
            # $"..." is "..." where no translation is installed, and its
            # text either way.
            quote='"'
            head=$REPLY
            i+=1
        elif [[ $c == "'" || $c == '"' ]]; then
            quote=$c
            head=$REPLY
        elif [[ $c == "\\" ]]; then
            i+=1
            REPLY+=${word:i:1}
        else
            REPLY+=$c
        fi
    done
    opened=$quote
}

# A candidate as it goes on the command line, where bash puts it: after the
# quote the user opened (which bash then closes), or as a word of its own.
# Either way it is one word, and nothing in it is ever run.
__@ID@_quote() {
    case $opened in
        "'") REPLY=${1//"'"/"'\\''"} ;;
        "\$'")
            REPLY=${1//"\\"/"\\\\"}
            REPLY=${REPLY//"'"/"\\'"}
            ;;
        '"')
            REPLY=${1//"\\"/"\\\\"}
            REPLY=${REPLY//'$'/'\$'}
            REPLY=${REPLY//'`'/'\`'}
            REPLY=${REPLY//'"'/'\"'}
            # "!" would start a history expansion even between double quotes.
            REPLY=${REPLY//'!'/'"'"'!'"'"'}
            ;;
        *) printf -v REPLY '%q' "$1" ;;
    esac
}

__@ID@_complete() {
    COMPREPLY=()
    local cur words cword
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        _get_comp_words_by_ref -n =: cur words cword
    else
        __@ID@_words
    fi

    local -a typed=()
    local word REPLY opened head
    for word in "${words[@]:1:cword-1}" "$cur"; do
        __@ID@_dequote "$word"
        typed+=("$REPLY")
    done
    cur=${typed[${#typed[@]}-1]}

    local answer
    answer=$(command @WORD@ @REQUEST@ "${typed[@]}" 2>/dev/null) || return 0
    local -a lines
    mapfile -t lines <<<"$answer"
    # Only an answer with its closing line is one.
    ((${#lines[@]} > 0)) && [[ ${lines[${#lines[@]}-1]} == "@END@" ]] || return 0
    unset "lines[${#lines[@]}-1]"
    ((${#lines[@]} > 0)) || return 0

    # bash replaces only what follows the quote still open in the word, or
    # else the last word-break character, so that much is cut off the front
    # of every candidate.
    local breaks='' prefix=''
    [[ $COMP_WORDBREAKS == *=* ]] && breaks+="="
    [[ $COMP_WORDBREAKS == *:* ]] && breaks+=":"
    if [[ -n $opened ]]; then
        prefix=$head
    elif [[ -n $breaks && $cur == *["$breaks"]* ]]; then
        prefix=${cur%"${cur##*["$breaks"]}"}
    fi

    local -a values=() notes=()
    local line width=0 described=0
    for line in "${lines[@]}"; do
        values+=("${line%%$'\t'*}")
        if [[ $line == *$'\t'* ]]; then
            notes+=("${line#*$'\t'}")
            described=1
        else
            notes+=("")
        fi
    done
    values=("${values[@]#"$prefix"}")

    compopt -o nosort 2>/dev/null

    # 63 ("?") is the completion type that only lists and inserts nothing,
    # so the values are listed as they are. Each described entry is padded
    # to the width of the terminal, so that bash lists one a line, in the
    # answer's order.
    if [[ $COMP_TYPE == 63 ]]; then
        if ((!described || ${#values[@]} < 2)); then
            COMPREPLY=("${values[@]}")
            return 0
        fi
        local value columns=${COLUMNS:-80} i
        for value in "${values[@]}"; do
            ((${#value} > width)) && width=${#value}
        done
        for i in "${!values[@]}"; do
            if [[ -n ${notes[i]} ]] && ((width + 4 + ${#notes[i]} < columns)); then
                printf -v line '%-*s  (%s)' "$width" "${values[i]}" "${notes[i]}"
                printf -v line '%-*s' "$((columns - 1))" "$line"
                COMPREPLY+=("$line")
            else
                COMPREPLY+=("${values[i]}")
            fi
        done
        return 0
    fi

    local value
    for value in "${values[@]}"; do
        __@ID@_quote "$value"
        COMPREPLY+=("$REPLY")
    done
    return 0
}

complete -F __@ID@_complete @WORD@
