# SPDX-License-Identifier: MIT
# powershell completion for @NAME@; "@NAME@ completion powershell --help"
# says how to load it, and doc/completion.md in the source tree says more.

Register-ArgumentCompleter -Native -CommandName @WORD@ -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $program = Get-Command -Name @WORD@ -CommandType Application -ErrorAction Ignore |
        Select-Object -First 1
    if (-not $program) { return }

    # The words before the one under completion, without the program's name.
    $words = @()
    foreach ($element in @($commandAst.CommandElements | Select-Object -Skip 1)) {
        if ($element.Extent.EndOffset -ge $cursorPosition) { break }
        if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
            $words += $element.Value
        } else {
            $words += $element.Extent.Text
        }
    }

    # Before 7.3, and in the legacy mode, an empty argument never reaches a
    # native program unless it is written as a pair of double quotes.
    $current = $wordToComplete
    if ($current -eq '' -and ($PSVersionTable.PSVersion -lt [version]'7.3' -or
            $PSNativeCommandArgumentPassing -eq 'Legacy')) {
        $current = '""'
    }

    $lines = @(& $program @REQUEST@ @words $current 2>$null)
    # Only an answer with its closing line is one.
    if ($lines.Count -lt 2 -or $lines[-1] -ne '@END@') { return }
    # The program has quoted each value already where PowerShell needs it,
    # so that it is inserted as one argument and never expanded or run.
    foreach ($line in $lines[0..($lines.Count - 2)]) {
        $text, $note = $line -split "`t", 2
        if (-not $note) { $note = $text }
        [System.Management.Automation.CompletionResult]::new($text, $text, 'ParameterValue', $note)
    }
}
